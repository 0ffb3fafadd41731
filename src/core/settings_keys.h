#pragma once

#include <QString>

// Every key of the settings file, so a typo is a compile error instead of a setting that is
// silently never read. The defaults table in store.cpp is the one other place that names them.
namespace vesko::keys {

using namespace Qt::StringLiterals;

// Keys with a built-in default, in the order of a fresh settings file.
inline const QString lang = u"lang"_s;
inline const QString termsCache = u"terms_cache"_s;
inline const QString termsOkVer = u"terms_ok_ver"_s;
inline const QString introOk = u"intro_ok"_s;
inline const QString testOn = u"test_on"_s;
inline const QString langSet = u"lang_set"_s;
inline const QString size = u"size"_s;
inline const QString sources = u"sources"_s;
inline const QString blacklist = u"blacklist"_s;
inline const QString autoUpdateH = u"auto_update_h"_s;
inline const QString lastUpdate = u"last_update"_s;
inline const QString favorites = u"favorites"_s;
inline const QString recent = u"recent"_s;
inline const QString lastGroup = u"last_group"_s;
inline const QString lastChannel = u"last_channel"_s;
inline const QString resumeTv = u"resume_tv"_s;
inline const QString volume = u"volume"_s;
inline const QString jfUrl = u"jf_url"_s;
inline const QString jfUser = u"jf_user"_s;
inline const QString jfToken = u"jf_token"_s;
inline const QString jfUid = u"jf_uid"_s;
inline const QString mvDirs = u"mv_dirs"_s;
inline const QString muDirs = u"mu_dirs"_s;
inline const QString muFav = u"mu_fav"_s;
inline const QString radioFav = u"radio_fav"_s;
inline const QString radioSources = u"radio_sources"_s;
inline const QString newsOn = u"news_on"_s;
inline const QString newsChannels = u"news_channels"_s;
inline const QString newsRss = u"news_rss"_s;
inline const QString weatherCity = u"weather_city"_s;
inline const QString alarmSound = u"alarm_sound"_s;
inline const QString muVis = u"mu_vis"_s;
inline const QString muAf = u"mu_af"_s;
inline const QString alarmOn = u"alarm_on"_s;
inline const QString alarmPlaces = u"alarm_places"_s;
inline const QString alarmChannel = u"alarm_channel"_s;
inline const QString epgSources = u"epg_sources"_s;
inline const QString progress = u"progress"_s;

// Keys without a default: their readers accept null.
inline const QString epgTime = u"epg_time"_s;
inline const QString radioTime = u"radio_time"_s;
inline const QString deviceId = u"device_id"_s;
inline const QString epgFound = u"epg_found"_s;

} // namespace vesko::keys
