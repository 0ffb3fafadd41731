#pragma once

// Media made at test time with ffmpeg, shared by the player, music engine and video surface
// tests. Files are made once per program in a temporary folder.

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>

#include "platform/media_player.h"

namespace media = vesko::media;

namespace mediatest {

using namespace Qt::StringLiterals;

inline QTemporaryDir &workDir()
{
    static auto *dir = new QTemporaryDir;
    return *dir;
}

// Runs ffmpeg with `args` writing `name` in the work folder (once); returns its path, or "" and a
// test failure when ffmpeg fails.
inline QString make(const QString &name, const QStringList &args)
{
    const QString out = workDir().filePath(name);
    if (QFile::exists(out))
        return out;
    QProcess p;
    QStringList all{u"-hide_banner"_s, u"-loglevel"_s, u"error"_s, u"-y"_s};
    all += args;
    all << out;
    p.start(u"ffmpeg"_s, all);
    if (!p.waitForFinished(60000) || p.exitCode() != 0) {
        ADD_FAILURE() << "ffmpeg failed for " << name.toStdString() << ": " << p.readAllStandardError().toStdString();
        return {};
    }
    return out;
}

// A stereo sine of `hz` for `seconds` as WAV.
inline QString sineWav(int hz, double seconds)
{
    return make(u"sine_%1_%2.wav"_s.arg(hz).arg(seconds),
                {u"-f"_s, u"lavfi"_s, u"-i"_s,
                 u"sine=frequency=%1:sample_rate=44100:duration=%2"_s.arg(hz).arg(seconds), u"-ac"_s, u"2"_s});
}

// A stereo sine of `hz` as constant-bit-rate MP3 (the body of a fake radio stream).
inline QString sineMp3(int hz, double seconds)
{
    return make(u"sine_%1_%2.mp3"_s.arg(hz).arg(seconds),
                {u"-f"_s, u"lavfi"_s, u"-i"_s,
                 u"sine=frequency=%1:sample_rate=44100:duration=%2"_s.arg(hz).arg(seconds), u"-ac"_s, u"2"_s, u"-c:a"_s,
                 u"libmp3lame"_s, u"-b:a"_s, u"128k"_s});
}

// A colourful moving test pattern with a tone, `seconds` long.
inline QString testPatternVideo(double seconds)
{
    return make(u"pattern_%1.mkv"_s.arg(seconds),
                {u"-f"_s, u"lavfi"_s, u"-i"_s, u"testsrc2=size=320x240:rate=25:duration=%1"_s.arg(seconds), u"-f"_s,
                 u"lavfi"_s, u"-i"_s, u"sine=frequency=440:duration=%1"_s.arg(seconds), u"-c:v"_s, u"mpeg4"_s,
                 u"-q:v"_s, u"5"_s, u"-c:a"_s, u"mp2"_s});
}

inline QByteArray readAll(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// No sound device on test machines: every player plays into libmpv's null output.
struct NullAudio : ::testing::Environment {
    void SetUp() override
    {
        media::initialize();
        media::setAudioOutput(u"null"_s);
    }
};

inline const bool kNullAudioRegistered = [] {
    ::testing::AddGlobalTestEnvironment(new NullAudio);
    return true;
}();

} // namespace mediatest
