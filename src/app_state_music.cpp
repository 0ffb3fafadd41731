/*
 * Creates the music engine on first request and keeps it.
 */
#include "app_state.h"
#include "music_engine.h"

namespace vesko {

MusicEngine *AppState::music()
{
    if (!m_music)
        m_music = std::make_shared<MusicEngine>(this);
    return m_music.get();
}

} // namespace vesko
