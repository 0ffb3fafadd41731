/*
 * Shared groundwork for the trial tools: process setup, generated media and data folders, and a
 * runner that drives the application by keys. A tool calls beforeApp(), creates its
 * QGuiApplication, then passes the parsed Args to a Run. launch() starts the application in the
 * runner's window; keys, checks and screenshots then act on that window. Failed checks and unsaved
 * pictures share one counter, which finish() turns into the exit code.
 */
#include "trial.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QFile>
#include <QKeyEvent>
#include <QProcess>
#include <QQuickItem>
#include <QSGRendererInterface>
#include <QTest>

#include <cstdio>

#include "app/application.h"
#include "platform/mpv_core.h"
#include "support/offline_services.h"
#include "support/wait_for.h"

using namespace Qt::StringLiterals;

namespace trial {

void beforeApp()
{
    QQuickWindow::setGraphicsApi(QSGRendererInterface::OpenGL);
}

std::optional<Args> start(const QGuiApplication &app, const char *usage)
{
    // Redirected output would otherwise be held in blocks and appear long after the stderr lines
    // it belongs with.
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    testutil::keepServicesOffline();
    QGuiApplication::setOrganizationName(u"Vesko"_s);
    QGuiApplication::setApplicationName(u"Vesko TV"_s);
    const QStringList args = app.arguments();
    if (args.size() < 2) {
        std::fprintf(stderr, "usage: %s\n", usage);
        return std::nullopt;
    }
    // "tool out ru x y" gives out, "ru" and [x, y]; with OUT_DIR alone the language is "uk" and
    // the rest is empty.
    Args out{QDir(args.at(1)), args.size() > 2 ? args.at(2) : u"uk"_s, args.mid(3)};
    QDir().mkpath(out.out.path());
    return out;
}

void settle(std::chrono::milliseconds ms)
{
    // The condition never holds, so the wait lasts for the full time.
    testutil::waitFor([] { return false; }, ms);
}

QByteArray encoded(const QImage &image, const char *format)
{
    QByteArray out;
    QBuffer buffer(&out);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, format);
    return out;
}

QString initials(const QString &name)
{
    QString out;
    // "Global News 24" gives "GN" and "Полісся 1" gives "П1". Skipping empty parts keeps at(0)
    // valid when spaces are doubled.
    for (const QString &word : name.split(u' ', Qt::SkipEmptyParts))
        if (out.size() < 2 && word.at(0).isLetterOrNumber())
            out += word.at(0).toUpper();
    return out;
}

bool ffmpeg(const QStringList &args)
{
    QProcess p;
    p.start(u"ffmpeg"_s, QStringList{u"-hide_banner"_s, u"-loglevel"_s, u"error"_s, u"-y"_s} + args);
    // The wait also returns false if ffmpeg could not start or is still running after five
    // minutes.
    if (!p.waitForFinished(300'000) || p.exitCode() != 0) {
        std::fprintf(stderr, "ffmpeg failed: %s\n", p.readAllStandardError().constData());
        return false;
    }
    return true;
}

std::unique_ptr<QTemporaryDir> dataFolder(const QString &json)
{
    auto dir = std::make_unique<QTemporaryDir>();
    QFile settings(dir->filePath(u"settings.json"_s));
    if (!dir->isValid() || !settings.open(QIODevice::WriteOnly) || settings.write(json.toUtf8()) < 0) {
        std::fprintf(stderr, "cannot write %s\n", qPrintable(settings.fileName()));
        return nullptr;
    }
    // The file closes as this function returns, which flushes the JSON before the caller sees the
    // folder. The folder is deleted with the returned pointer, so keep it for as long as the
    // application runs.
    return dir;
}

Run::Run(Args args, Naming naming)
    : m_args(std::move(args)), m_naming(naming), m_window(std::make_unique<QQuickWindow>())
{
    m_window->setTitle(u"Vesko TV"_s);
    m_window->resize(1280, 720);
}

Run::~Run()
{
    close();
}

vesko::Application *Run::launch(const QString &dataDir)
{
    m_app = std::make_unique<vesko::Application>(m_window.get(), QStringList{u"vesko_tv"_s},
                                                 vesko::Application::Options{dataDir, true});
    if (const QString err = m_app->start(); !err.isEmpty()) {
        std::fprintf(stderr, "%s\n", qPrintable(err));
        m_app.reset();
        return nullptr;
    }
    m_window->show();
    return m_app.get();
}

void Run::close()
{
    // The application holds a raw pointer to the window, so it must go first. Repeating the call
    // is harmless, which lets the destructor follow finish().
    m_app.reset();
    m_window.reset();
}

bool Run::check(bool ok, const char *what)
{
    if (ok) {
        std::printf("ok: %s\n", what);
    } else {
        ++m_failures;
        std::fprintf(stderr, "FAILED: %s  [focus: %s]\n", what, qPrintable(focused()));
    }
    return ok;
}

QString Run::focused() const
{
    QQuickItem *item = m_window ? m_window->activeFocusItem() : nullptr;
    return item ? item->objectName() : QString();
}

void Run::key(Qt::Key k, std::chrono::milliseconds after)
{
    QTest::keyClick(m_window.get(), k);
    settle(after);
}

bool Run::pressUntil(Qt::Key k, const std::function<bool()> &done, int times)
{
    // The condition is tested before each press, so nothing is sent if it already holds.
    for (int i = 0; i < times && !done(); ++i)
        key(k);
    return done();
}

void Run::type(const QString &text)
{
    // Key code 0 with the text, as an on-screen or a remote's keyboard delivers a character.
    for (const QChar c : text) {
        QKeyEvent press(QEvent::KeyPress, 0, Qt::NoModifier, QString(c));
        QCoreApplication::sendEvent(m_window.get(), &press);
        QKeyEvent release(QEvent::KeyRelease, 0, Qt::NoModifier, QString(c));
        QCoreApplication::sendEvent(m_window.get(), &release);
    }
}

bool Run::shot(const char *name, std::chrono::milliseconds after)
{
    settle(after); // focus animations and fades end
    QString file = QString::fromLatin1(name);
    // With both options on, the first shot "grid" becomes "01-grid-uk.png". A failed save still
    // uses up its number.
    if (m_naming.numbered)
        file = u"%1-%2"_s.arg(++m_shots, 2, 10, QLatin1Char('0')).arg(file);
    if (m_naming.lang)
        file += u'-' + m_args.lang;
    file = m_args.out.filePath(file + u".png"_s);
    if (!m_window->grabWindow().save(file, "PNG", 0)) {
        ++m_failures;
        std::fprintf(stderr, "could not save %s\n", qPrintable(file));
        return false;
    }
    std::printf("%s  [focus: %s]\n", qPrintable(file), qPrintable(focused()));
    return true;
}

int Run::finish()
{
    close();
    vesko::media::waitForDisposals(10000);
    std::printf("%s\n", m_failures ? "some steps failed" : "every step passed");
    // Collapsing the count to 1 keeps a large total from wrapping to a zero exit status.
    return m_failures ? 1 : 0;
}

} // namespace trial
