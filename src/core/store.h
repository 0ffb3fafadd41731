#pragma once

#include <QFuture>
#include <QObject>
#include <QPromise>
#include <QString>
#include <QStringList>

#include <atomic>
#include <memory>
#include <optional>

#include "core/json.h"

namespace vesko {

// The settings file "settings.json" and the cache files of the data directory. One instance,
// loaded once at start-up; all calls come from the interface thread.
class Store : public QObject
{
    Q_OBJECT
public:
    explicit Store(QString dataDir, QObject *parent = nullptr);
    // Waits for a running write and writes values set meanwhile, so nothing set before the
    // program ends is lost.
    ~Store() override;

    // The built-in defaults, in the order of a fresh settings file.
    static const Json &defaults();

    void load();

    // Typed reads: the stored value, or the default when the key is absent or null. A value of
    // the wrong type (a hand-edited file) reads as the default.
    bool getBool(const QString &key) const;
    qint64 getInt(const QString &key) const;
    QString getText(const QString &key) const;
    const Json &getMap(const QString &key) const;
    const Json &getList(const QString &key) const;
    std::optional<bool> getBoolOrNull(const QString &key) const;
    std::optional<qint64> getIntOrNull(const QString &key) const;
    std::optional<QString> getTextOrNull(const QString &key) const;
    // The raw value (stored or default), null when neither exists.
    const Json &get(const QString &key) const;

    // A fresh list of the elements' text forms; empty when there is no list.
    QStringList list(const QString &key) const;

    // Puts the value and starts a save without waiting for it.
    void set(const QString &key, Json value);
    // Puts the value without saving; it reaches the file with the next save.
    void put(const QString &key, Json value);

    // Coalescing save: at most one write runs; requests during it cause at most one more.
    // The future finishes when a write that holds the values of the moment of the call has
    // finished (requests during a write wait for the follow-up write). It never fails: a failed
    // save is silent and the next `set` tries again.
    QFuture<void> save();

    std::optional<QString> readFile(const QString &name) const;
    // Writes through name + ".tmp" and a rename (see writeFileAtomic); failures reach the caller as
    // std::runtime_error.
    QFuture<void> writeFile(const QString &name, const QString &text) const;
    // The same with the file's bytes ready made (UTF-8 text encoded on a worker, say), so the
    // calling thread only hands over the buffer.
    QFuture<void> writeFile(const QString &name, const QByteArray &bytes) const;

    QString dataDir() const { return m_dataDir; }
    const Json &values() const { return m_values; }
    bool saving() const { return m_saving; }

signals:
    // Emitted after each completed write of "settings.json" (tests observe coalescing with it).
    void saved();

private:
    QString m_dataDir;
    Json m_values = Json::object();
    bool m_saving = false;
    bool m_saveAgain = false;

    void writeOnce();
    QFuture<void> m_writeInFlight;
    std::shared_ptr<QPromise<void>> m_currentWrite; // waiters of the running write
    std::shared_ptr<QPromise<void>> m_nextWrite;    // waiters of the follow-up write
    // Set by load when "settings.json" exists but gave no settings: the first write moves it aside
    // as "settings.json.bad" and clears this on the writer thread, so no later write (the
    // destructor's included) moves the new file there.
    std::shared_ptr<std::atomic_bool> m_keepUnreadable = std::make_shared<std::atomic_bool>(false);
};

// Atomic replace used by the store and every cache file: write to `path` + ".tmp", flush and
// fsync, rename over `path`, fsync the folder. Throws std::runtime_error with a reason on failure.
void writeFileAtomic(const QString &path, const QByteArray &bytes);

// Makes the renames done in `folder` durable. Throws std::runtime_error when the folder cannot be
// opened or the disk reports an error; a file system that cannot sync folders at all is accepted.
void syncFolder(const QString &folder);

// The per-user data directory of the program, created when missing.
QString platformDataDir();

} // namespace vesko
