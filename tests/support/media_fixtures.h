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
    QStringList all{QStringLiteral("-hide_banner"), QStringLiteral("-loglevel"), QStringLiteral("error"),
                    QStringLiteral("-y")};
    all += args;
    all << out;
    p.start(QStringLiteral("ffmpeg"), all);
    if (!p.waitForFinished(60000) || p.exitCode() != 0) {
        ADD_FAILURE() << "ffmpeg failed for " << name.toStdString() << ": "
                      << p.readAllStandardError().toStdString();
        return {};
    }
    return out;
}

// A stereo sine of `hz` for `seconds` as WAV.
inline QString sineWav(int hz, double seconds)
{
    return make(QStringLiteral("sine_%1_%2.wav").arg(hz).arg(seconds),
                {QStringLiteral("-f"), QStringLiteral("lavfi"), QStringLiteral("-i"),
                 QStringLiteral("sine=frequency=%1:sample_rate=44100:duration=%2").arg(hz).arg(seconds),
                 QStringLiteral("-ac"), QStringLiteral("2")});
}

// A stereo sine of `hz` as constant-bit-rate MP3 (the body of a fake radio stream).
inline QString sineMp3(int hz, double seconds)
{
    return make(QStringLiteral("sine_%1_%2.mp3").arg(hz).arg(seconds),
                {QStringLiteral("-f"), QStringLiteral("lavfi"), QStringLiteral("-i"),
                 QStringLiteral("sine=frequency=%1:sample_rate=44100:duration=%2").arg(hz).arg(seconds),
                 QStringLiteral("-ac"), QStringLiteral("2"), QStringLiteral("-c:a"), QStringLiteral("libmp3lame"),
                 QStringLiteral("-b:a"), QStringLiteral("128k")});
}

// A colourful moving test pattern with a tone, `seconds` long.
inline QString testPatternVideo(double seconds)
{
    return make(QStringLiteral("pattern_%1.mkv").arg(seconds),
                {QStringLiteral("-f"), QStringLiteral("lavfi"), QStringLiteral("-i"),
                 QStringLiteral("testsrc2=size=320x240:rate=25:duration=%1").arg(seconds), QStringLiteral("-f"),
                 QStringLiteral("lavfi"), QStringLiteral("-i"),
                 QStringLiteral("sine=frequency=440:duration=%1").arg(seconds), QStringLiteral("-c:v"),
                 QStringLiteral("mpeg4"), QStringLiteral("-q:v"), QStringLiteral("5"), QStringLiteral("-c:a"),
                 QStringLiteral("mp2")});
}

inline QByteArray readAll(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// No sound device on test machines: every player plays into libmpv's null output.
struct NullAudio : ::testing::Environment
{
    void SetUp() override
    {
        media::initialize();
        media::setAudioOutput(QStringLiteral("null"));
    }
};

inline const bool kNullAudioRegistered = [] {
    ::testing::AddGlobalTestEnvironment(new NullAudio);
    return true;
}();

} // namespace mediatest
