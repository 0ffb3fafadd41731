#pragma once

// What every review tool (a trial driven by keys, a gallery of pictures) sets up the same way: the
// program's names and scene graph, the outside services kept off, a clean data folder, the real
// application in a window, and checks, keys and screenshots that print what they saw.

#include <QDir>
#include <QGuiApplication>
#include <QImage>
#include <QQuickWindow>
#include <QString>
#include <QTemporaryDir>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

namespace vesko {
class Application;
}

namespace trial {

using namespace std::chrono_literals;

// Before the QGuiApplication: the video surface draws through OpenGL.
void beforeApp();

// The command line every tool takes, "OUT_DIR [uk|ru|en] [more…]", with the names the program
// finds its folders by, services that would leave the machine pointed at a closed loopback port,
// and lines printed in the order they happen. Empty after printing `usage` when OUT_DIR is missing.
struct Args {
    QDir out;
    QString lang;
    QStringList rest; // what follows the language
};
std::optional<Args> start(const QGuiApplication &app, const char *usage);

// Lets the event loop run (animations, network) for a while.
void settle(std::chrono::milliseconds ms);

// What the fakes serve, made on the spot.
// An image's bytes in a file format ("PNG", "JPG").
QByteArray encoded(const QImage &image, const char *format = "PNG");
// Up to two capitals from the words of a name, for a logo.
QString initials(const QString &name);
// ffmpeg, quiet and overwriting, with `args` (inputs, codecs, the output last); false after
// printing why when it fails.
bool ffmpeg(const QStringList &args);

// A data folder of its own holding "settings.json" with `json` in it (a first start needs at least
// the language). Null when the folder cannot be written.
std::unique_ptr<QTemporaryDir> dataFolder(const QString &json);

struct Naming {
    bool numbered = true; // "01-name.png", "02-…" in the order taken
    bool lang = false;    // "…-uk.png"
};

class Run
{
public:
    explicit Run(Args args, Naming naming = {});
    ~Run();

    // The real application on `dataDir` in a 1280 × 720 window (shown), or null after printing
    // why it did not start.
    vesko::Application *launch(const QString &dataDir);
    QQuickWindow &window() const { return *m_window; }
    // The application, then its window.
    void close();

    // Prints "ok: …" or "FAILED: …" and counts the failures.
    bool check(bool ok, const char *what);
    int failures() const { return m_failures; }

    QString focused() const; // the object name of the focused item
    void key(Qt::Key k, std::chrono::milliseconds after = 150ms);
    bool pressUntil(Qt::Key k, const std::function<bool()> &done, int times = 40);
    // Characters as a keyboard sends them to the focused text field.
    void type(const QString &text);
    // A picture of the window once animations have ended; a failure to save counts as one.
    bool shot(const char *name, std::chrono::milliseconds after = 800ms);

    // Closes, waits for libmpv to let go, prints the verdict and gives the exit code.
    int finish();

    const Args &args() const { return m_args; }

private:
    Args m_args;
    Naming m_naming;
    int m_failures = 0;
    int m_shots = 0;
    std::unique_ptr<QQuickWindow> m_window;
    std::unique_ptr<vesko::Application> m_app;
};

} // namespace trial
