#include "core/store.h"

#include "core/async.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLoggingCategory>
#include <QPromise>
#include <QStandardPaths>
#include <QStringDecoder>
#include <QThread>
#include <QThreadPool>
#include <QtConcurrent/QtConcurrentRun>

#include <functional>
#include <limits>
#include <stdexcept>

#ifdef Q_OS_WIN
#include <io.h>
#include <windows.h>
#else
#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <unistd.h>
using namespace Qt::StringLiterals;

#endif

Q_LOGGING_CATEGORY(lcStore, "vesko.store", QtWarningMsg)

namespace vesko {

namespace {

const QString kSettings = u"settings.json"_s;
const QString kKeptSuffix = u".bad"_s;

// One writer thread for every file of the data directory: two writes of the same cache file
// would otherwise share one ".tmp" twin and could rename a half-written one into place.
QThreadPool &writerPool()
{
    static QThreadPool *pool = [] {
        auto *p = new QThreadPool;
        p->setMaxThreadCount(1);
        p->setExpiryTimeout(-1);
        return p;
    }();
    return *pool;
}

const Json &nullJson()
{
    static const Json v;
    return v;
}

const Json &emptyObject()
{
    static const Json v = Json::object();
    return v;
}

const Json &emptyArray()
{
    static const Json v = Json::array();
    return v;
}

const Json &defaultOf(const QString &key)
{
    const Json &d = Store::defaults();
    auto it = d.find(toStd(key));
    return it == d.end() ? nullJson() : *it;
}

std::optional<qint64> asInt(const Json &v)
{
    if (v.is_number_integer()) {
        if (v.is_number_unsigned() && v.get<quint64>() > quint64(std::numeric_limits<qint64>::max()))
            return std::nullopt;
        return v.get<qint64>();
    }
    // A hand-edited 50.0 still means 50; a real outside the range of integers does not.
    if (v.is_number_float()) {
        const double d = v.get<double>();
        if (d >= -9.2e18 && d <= 9.2e18)
            return qint64(d);
    }
    return std::nullopt;
}

void syncToDisk(QFile &file)
{
#ifdef Q_OS_WIN
    const auto h = reinterpret_cast<HANDLE>(_get_osfhandle(file.handle()));
    if (h == INVALID_HANDLE_VALUE || !FlushFileBuffers(h))
        throw std::runtime_error("flush failed: " + file.fileName().toStdString());
#else
    if (::fsync(file.handle()) != 0)
        throw std::runtime_error("fsync failed: " + file.fileName().toStdString());
#endif
}

void replaceFile(const QString &from, const QString &to)
{
#ifdef Q_OS_WIN
    // A virus scanner or a sync client may hold the target for a moment; give it a few chances.
    const std::wstring src = QDir::toNativeSeparators(from).toStdWString();
    const std::wstring dst = QDir::toNativeSeparators(to).toStdWString();
    DWORD wait = 50;
    for (int attempt = 0;; ++attempt) {
        if (MoveFileExW(src.c_str(), dst.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
            return;
        if (attempt == 4)
            throw std::runtime_error("replace failed: " + to.toStdString() + " (error " + std::to_string(GetLastError())
                                     + ")");
        Sleep(wait);
        wait *= 2;
    }
#else
    if (std::rename(QFile::encodeName(from).constData(), QFile::encodeName(to).constData()) != 0)
        throw std::runtime_error("rename failed: " + to.toStdString());
#endif
}

// Writes `bytes` to `path` + ".tmp", flushed and synced; returns that name.
QString writeTemp(const QString &path, const QByteArray &bytes)
{
    const QString tmp = path + u".tmp"_s;
    QFile f(tmp);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate))
        throw std::runtime_error("cannot write " + tmp.toStdString() + ": " + f.errorString().toStdString());
    // The replacement keeps the file's access rights (a settings file holding a secret is the
    // owner's alone), set before any byte is written.
    if (QFile::exists(path))
        f.setPermissions(QFile::permissions(path));
    // A crash or power loss must find either the old file or the complete new one, so the new
    // content reaches the disk before the rename makes it the file.
    try {
        if (f.write(bytes) != bytes.size() || !f.flush())
            throw std::runtime_error("cannot write " + tmp.toStdString() + ": " + f.errorString().toStdString());
        syncToDisk(f);
    } catch (...) {
        f.close();
        QFile::remove(tmp);
        throw;
    }
    return tmp;
}

// The settings file's write: as writeFileAtomic, except that a file the load could not use is
// first moved aside, so that a hand edit with a typo survives the save that follows it. Until
// that move succeeds the old file is never replaced.
void writeSettings(const QString &path, const QByteArray &bytes, std::atomic_bool &keepOld)
{
    const QString tmp = writeTemp(path, bytes);
    try {
        if (keepOld) {
            // Gone meanwhile (an earlier attempt moved it, then failed): nothing left to keep.
            if (QFileInfo::exists(path))
                replaceFile(path, path + kKeptSuffix);
            keepOld = false;
        }
        replaceFile(tmp, path);
    } catch (...) {
        QFile::remove(tmp);
        throw;
    }
    syncFolder(QFileInfo(path).path());
}

// Runs a write on the writer thread. The failure travels as the original exception
// (QtConcurrent would wrap a plain std::exception into QUnhandledException and lose its text).
QFuture<void> runWrite(std::function<void()> write)
{
    return QtConcurrent::run(&writerPool(), [write = std::move(write)](QPromise<void> &promise) {
        try {
            write();
        } catch (...) {
            promise.setException(std::current_exception());
        }
    });
}

} // namespace

const Json &Store::defaults()
{
    static const Json table = [] {
        Json d = Json::object();
        d["lang"] = "uk";
        d["terms_cache"] = Json::object();
        d["terms_ok_ver"] = 0;
        d["intro_ok"] = false;
        d["test_on"] = false;
        d["lang_set"] = false;
        d["size"] = 1;
        d["sources"] = Json::array();
        d["blacklist"] = Json::array();
        d["auto_update_h"] = 24;
        d["last_update"] = 0;
        d["favorites"] = Json::array();
        d["recent"] = Json::array();
        d["last_group"] = "Популярные";
        d["last_channel"] = "";
        d["resume_tv"] = true;
        d["volume"] = 90;
        d["jf_url"] = "";
        d["jf_user"] = "";
        d["jf_token"] = "";
        d["jf_uid"] = "";
        d["mv_dirs"] = Json::array();
        d["mu_dirs"] = Json::array();
        d["mu_fav"] = Json::array();
        d["radio_fav"] = Json::array();
        d["radio_sources"] = Json::array();
        d["news_on"] = true;
        d["news_channels"] = Json::array({"insiderUKR"});
        d["news_rss"] = Json::array();
        d["weather_city"] = "Київ";
        d["alarm_sound"] = true;
        d["mu_vis"] = "lights";
        d["mu_af"] = false;
        d["alarm_on"] = false;
        d["alarm_places"] = "Київ, Київщина";
        d["alarm_channel"] = "povitryanatrivogaaa";
        d["epg_sources"] = Json::array();
        d["progress"] = Json::object();
        return d;
    }();
    return table;
}

Store::Store(QString dataDir, QObject *parent) : QObject(parent), m_dataDir(QDir::cleanPath(dataDir))
{
    m_values = defaults();
}

void Store::load()
{
    m_values = defaults();
    bool unreadable = false;
    QFile f(m_dataDir + QLatin1Char('/') + kSettings);
    if (f.open(QIODevice::ReadOnly)) {
        const QByteArray bytes = f.readAll();
        if (f.error() != QFileDevice::NoError) {
            unreadable = true;
        } else if (!bytes.isEmpty()) { // an empty file holds nothing worth keeping
            QStringDecoder utf8(QStringDecoder::Utf8);
            const QString text = utf8(bytes);
            Json file = Json::parse(toStd(text), nullptr, /*allow_exceptions=*/false);
            if (file.is_object()) {
                for (auto it = file.begin(); it != file.end(); ++it)
                    m_values[it.key()] = std::move(it.value());
            }
            // Bytes that are not UTF-8 still load, as replacement characters; the next save
            // would write those in place of what the person typed, so the file is kept as well.
            unreadable = !file.is_object() || utf8.hasError();
        }
    } else {
        unreadable = f.exists();
    }
    m_keepUnreadable->store(unreadable);
    if (unreadable)
        qCWarning(lcStore).noquote() << kSettings << "could not be read as it stands; it is kept as"
                                     << kSettings + kKeptSuffix << "with the next save";

    // Former defaults that users never chose themselves.
    if (m_values["weather_city"] == Json("Днепр"))
        m_values["weather_city"] = "Київ";
    if (m_values["alarm_places"] == Json("Дніпро, Дніпропетровщина"))
        m_values["alarm_places"] = "Київ, Київщина";
    const Json &radio = m_values["radio_sources"];
    if (m_values["intro_ok"] != Json(true) && radio.is_array() && radio.size() == 1
        && radio[0] == Json("radio-browser:UA"))
        m_values["radio_sources"] = Json::array();
}

const Json &Store::get(const QString &key) const
{
    auto it = m_values.find(toStd(key));
    if (it != m_values.end() && !it->is_null())
        return *it;
    return defaultOf(key);
}

bool Store::getBool(const QString &key) const
{
    if (const auto v = getBoolOrNull(key))
        return *v;
    const Json &d = defaultOf(key);
    return d.is_boolean() && d.get<bool>();
}

qint64 Store::getInt(const QString &key) const
{
    if (const auto v = getIntOrNull(key))
        return *v;
    return asInt(defaultOf(key)).value_or(0);
}

QString Store::getText(const QString &key) const
{
    if (const auto v = getTextOrNull(key))
        return *v;
    const Json &d = defaultOf(key);
    return d.is_string() ? fromStd(d.get_ref<const std::string &>()) : QString();
}

const Json &Store::getMap(const QString &key) const
{
    const Json &v = get(key);
    if (v.is_object())
        return v;
    const Json &d = defaultOf(key);
    return d.is_object() ? d : emptyObject();
}

const Json &Store::getList(const QString &key) const
{
    const Json &v = get(key);
    if (v.is_array())
        return v;
    const Json &d = defaultOf(key);
    return d.is_array() ? d : emptyArray();
}

std::optional<bool> Store::getBoolOrNull(const QString &key) const
{
    const Json &v = get(key);
    if (v.is_boolean())
        return v.get<bool>();
    const Json &d = defaultOf(key);
    if (d.is_boolean())
        return d.get<bool>();
    return std::nullopt;
}

std::optional<qint64> Store::getIntOrNull(const QString &key) const
{
    if (const auto v = asInt(get(key)))
        return v;
    return asInt(defaultOf(key));
}

std::optional<QString> Store::getTextOrNull(const QString &key) const
{
    const Json &v = get(key);
    if (v.is_string())
        return fromStd(v.get_ref<const std::string &>());
    const Json &d = defaultOf(key);
    if (d.is_string())
        return fromStd(d.get_ref<const std::string &>());
    return std::nullopt;
}

QStringList Store::list(const QString &key) const
{
    QStringList out;
    const Json &v = get(key);
    if (!v.is_array())
        return out;
    out.reserve(qsizetype(v.size()));
    for (const Json &e : v)
        out.append(jsonText(e));
    return out;
}

void Store::set(const QString &key, Json value)
{
    put(key, std::move(value));
    save();
}

void Store::put(const QString &key, Json value)
{
    m_values[toStd(key)] = std::move(value);
}

Store::~Store()
{
    if (!m_saving)
        return;
    // The follow-up write would have run from the event loop, which this object no longer sees.
    // Waiting here also keeps the write's continuation from outliving its context. The writer
    // thread runs the write: waitForFinished() could take it over on this thread, and Qt then
    // deadlocks on the future's own lock. A disk that takes longer than this loses the
    // follow-up, never the file (the write in flight is atomic).
    const QDeadlineTimer deadline(std::chrono::seconds(10));
    while (!m_writeInFlight.isFinished() && !deadline.hasExpired())
        QThread::msleep(2);
    if (!m_writeInFlight.isFinished())
        m_saveAgain = false;
    if (m_saveAgain) {
        try {
            writeSettings(m_dataDir + QLatin1Char('/') + kSettings, QByteArray::fromStdString(m_values.dump()),
                          *m_keepUnreadable);
        } catch (const std::exception &e) {
            qCDebug(lcStore) << "settings not saved:" << e.what();
        }
    }
    for (auto *promise : {m_currentWrite.get(), m_nextWrite.get()}) {
        if (promise)
            promise->finish();
    }
}

QFuture<void> Store::save()
{
    if (m_saving) {
        // Callers during a write wait for the follow-up write, which carries their values.
        m_saveAgain = true;
        if (!m_nextWrite) {
            m_nextWrite = std::make_shared<QPromise<void>>();
            m_nextWrite->start();
        }
        return m_nextWrite->future();
    }
    m_saving = true;
    m_currentWrite = std::make_shared<QPromise<void>>();
    m_currentWrite->start();
    auto future = m_currentWrite->future();
    writeOnce();
    return future;
}

void Store::writeOnce()
{
    m_saveAgain = false;
    const QByteArray bytes = QByteArray::fromStdString(m_values.dump());
    const QString path = m_dataDir + QLatin1Char('/') + kSettings;
    m_writeInFlight = runWrite([path, bytes, keep = m_keepUnreadable] { writeSettings(path, bytes, *keep); });
    async::on(m_writeInFlight, this).then([this](QFuture<void> done) {
        bool ok = true;
        try {
            done.waitForFinished();
        } catch (const std::exception &e) {
            ok = false;
            qCDebug(lcStore) << "settings not saved:" << e.what();
        }
        if (ok)
            emit saved();
        m_currentWrite->finish();
        m_currentWrite.reset();
        if (ok && m_saveAgain) {
            m_currentWrite = std::move(m_nextWrite);
            writeOnce();
            return;
        }
        // A failed write drops the pending one too; its waiters are released all the same.
        if (m_nextWrite) {
            m_nextWrite->finish();
            m_nextWrite.reset();
        }
        m_saveAgain = false;
        m_saving = false;
    });
}

std::optional<QString> Store::readFile(const QString &name) const
{
    QFile f(m_dataDir + QLatin1Char('/') + name);
    if (!f.open(QIODevice::ReadOnly))
        return std::nullopt;
    const QByteArray bytes = f.readAll();
    if (f.error() != QFileDevice::NoError)
        return std::nullopt;
    return QString::fromUtf8(bytes);
}

QFuture<void> Store::writeFile(const QString &name, const QString &text) const
{
    return writeFile(name, text.toUtf8());
}

QFuture<void> Store::writeFile(const QString &name, const QByteArray &bytes) const
{
    return runWrite([path = m_dataDir + QLatin1Char('/') + name, bytes] { writeFileAtomic(path, bytes); });
}

void writeFileAtomic(const QString &path, const QByteArray &bytes)
{
    const QString tmp = writeTemp(path, bytes);
    try {
        replaceFile(tmp, path);
    } catch (...) {
        QFile::remove(tmp);
        throw;
    }
    syncFolder(QFileInfo(path).path());
}

void syncFolder(const QString &folder)
{
#ifdef Q_OS_WIN
    // MoveFileEx with MOVEFILE_WRITE_THROUGH returns only once the rename is on the disk.
    Q_UNUSED(folder);
#else
    // A rename changes the folder, not the file: until the folder reaches the disk too, a power
    // cut can undo a write that the caller already counts as done.
    const int fd = ::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        throw std::runtime_error("cannot open folder " + folder.toStdString()
                                 + " to sync it: " + qt_error_string(errno).toStdString());
    const int rc = ::fsync(fd);
    const int error = errno;
    ::close(fd);
    // EINVAL and ENOTSUP: a file system that cannot sync a folder (the rename stands).
    if (rc != 0 && error != EINVAL && error != ENOTSUP)
        throw std::runtime_error("cannot sync folder " + folder.toStdString() + ": "
                                 + qt_error_string(error).toStdString());
#endif
}

QString platformDataDir()
{
    QString dir = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
    if (dir.isEmpty())
        dir = QDir::homePath() + u"/.vesko-tv"_s;
    dir = QDir::cleanPath(dir);
    QDir().mkpath(dir);
    return dir;
}

} // namespace vesko
