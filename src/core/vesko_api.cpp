/*
 * Fetches the terms and the bulletin from the service and exposes the JSON answers as typed
 * records. VeskoApi's two calls go through fetch, which turns every failure into an empty
 * optional; they then check the "ok" field and wrap the whole answer. The records keep that raw
 * JSON and read a field only when its getter is called, through small helpers that supply a
 * fallback for what is absent. The vendor addresses come from build macros, and the service
 * address can be replaced at run time.
 */
#include "core/vesko_api.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "core/async.h"
#include "core/ecma_regex.h"
#include "core/net.h"

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

#ifndef VESKO_VENDOR_SERVICE
#define VESKO_VENDOR_SERVICE ""
#endif
#ifndef VESKO_VENDOR_SITE
#define VESKO_VENDOR_SITE ""
#endif
#ifndef VESKO_VENDOR_PUBLISHER
#define VESKO_VENDOR_PUBLISHER ""
#endif

namespace vesko {

namespace vendor {

namespace {
// Removes every trailing slash, because the paths joined to these addresses begin with one:
// "base//" becomes "base", and "/app-api/terms" then follows with a single slash.
QString withoutSlash(QString address)
{
    while (address.endsWith(u'/'))
        address.chop(1);
    return address;
}

// The macro is read once, on the first call; afterwards this static holds whatever setServiceUrl
// stored last.
QString &service()
{
    static QString address = withoutSlash(QString::fromUtf8(VESKO_VENDOR_SERVICE));
    return address;
}
} // namespace

QString serviceUrl()
{
    return service();
}

void setServiceUrl(const QString &address)
{
    service() = withoutSlash(address);
}

QString siteUrl()
{
    return withoutSlash(QString::fromUtf8(VESKO_VENDOR_SITE));
}

QString publisher()
{
    return QString::fromUtf8(VESKO_VENDOR_PUBLISHER);
}

} // namespace vendor

namespace {

// Returns a reference into `object`, or to a shared null when `object` is not an object or lacks
// the key. Lookups can therefore be nested without checks in between, but the reference is good
// only while `object` lives unchanged.
const Json &member(const Json &object, const char *key)
{
    static const Json none;
    if (!object.is_object())
        return none;
    const auto it = object.find(key);
    return it == object.end() ? none : *it;
}

qint64 integer(const Json &object, const char *key, qint64 fallback = 0)
{
    const Json &v = member(object, key);
    if (v.is_number_integer())
        return v.get<qint64>();
    if (v.is_number()) {
        // A fraction is cut; a value no integer can hold (or not a number) counts as absent.
        const double d = v.get<double>();
        // The bound lies below the largest qint64, about 9.22e18, so the conversion cannot
        // overflow. It cuts toward zero: 4.9 gives 4 and -4.9 gives -4.
        if (std::isfinite(d) && std::abs(d) < 9.0e18)
            return qint64(d);
    }
    return fallback;
}

QString textAt(const Json &object, const char *key)
{
    return jsonText(member(object, key));
}

// A missing or mistyped list reads as an empty one, so callers can loop over the result directly.
const Json &array(const Json &object, const char *key)
{
    static const Json empty = Json::array();
    const Json &v = member(object, key);
    return v.is_array() ? v : empty;
}

QList<AdItem> adItems(const Json &list)
{
    QList<AdItem> items;
    for (const Json &entry : list)
        if (entry.is_object())
            items.append(AdItem::from(entry));
    return items;
}

const QString kIntroText = u"У програмі немає телеканалів і радіо. Ви додаєте їх самі — зі своїх плейлистів.\n\n"
                           u"Для перевірки можна увімкнути безкоштовний тестовий плейлист з GitHub — одною кнопкою.\n\n"
                           u"Ми не провайдер і не відповідаємо за вміст плейлистів. За авторські права відповідають "
                           u"автор плейлиста та користувач, який його увімкнув."_s;

const QString kTermsText =
    u"1. Vesko TV — безкоштовна програма-плеєр для перегляду ТБ, відео та прослуховування радіо. Це лише "
    u"інструмент.\n\n"
    u"2. У програмі немає вбудованих телеканалів і радіостанцій. Розробник не є провайдером телебачення чи радіо і не "
    u"розміщує, не зберігає та не передає жодних трансляцій.\n\n"
    u"3. Списки каналів і радіостанцій (плейлисти) користувач додає сам — власні або зі сторонніх джерел.\n\n"
    u"4. Тестовий плейлист — це відкриті списки з GitHub (проєкт iptv-org) та каталогу radio-browser.info. Програма "
    u"лише завантажує їх за вашою командою. Розробник їх не створює, не перевіряє і не змінює.\n\n"
    u"5. Відповідальність за дотримання авторських і суміжних прав несуть виключно автори плейлистів і користувач, "
    u"який їх завантажив та увімкнув. Усі права та обов'язки щодо вмісту лежать виключно на них.\n\n"
    u"6. Розробник не відповідає за дії користувачів, а також за вміст, якість і доступність сторонніх трансляцій.\n\n"
    u"7. Якщо ви правовласник і знайшли свій вміст у тестовому плейлисті — зверніться до автора плейлиста на "
    u"GitHub.\n\n"
    u"8. Користуючись програмою та вмикаючи плейлисти, ви погоджуєтеся з цими умовами."_s;

} // namespace

// --- Terms ---

namespace {
// Text of nothing but blanks counts as absent, so the service cannot blank out a built-in text by
// sending spaces.
QString textOr(const Json &data, const char *key, const QString &fallback)
{
    const QString value = textAt(data, key).trimmed();
    return value.isEmpty() ? fallback : value;
}
} // namespace

qint64 Terms::ver() const
{
    return integer(data, "ver");
}

qint64 Terms::reask() const
{
    return integer(data, "reask");
}

QString Terms::title() const
{
    return textOr(data, "title", u"Умови використання Vesko TV"_s);
}

QString Terms::text() const
{
    return textOr(data, "text", kTermsText);
}

// The service's own address wins. Without one the address is built from the site, and without a
// site the result stays empty instead of becoming a bare path.
QString Terms::url() const
{
    const QString site = vendor::siteUrl();
    return textOr(data, "url", site.isEmpty() ? QString() : site + u"/apps/terms"_s);
}

QString Terms::introTitle() const
{
    return textOr(data, "intro_title", u"Безкоштовний плеєр"_s);
}

QString Terms::introText() const
{
    return textOr(data, "intro_text", kIntroText);
}

// Splits at blank lines, including lines that hold only spaces; the greedy pattern takes a run of
// them as one separator. "a\nb\n \n\nc" gives "a\nb" and "c": a single line break stays inside its
// paragraph.
QStringList Terms::paras(const QString &text)
{
    static const QRegularExpression blank = ecma::compile(u"\\n\\s*\\n");
    QString plain = text;
    plain.remove(u'\r');
    QStringList out;
    for (const QString &piece : plain.split(blank)) {
        const QString trimmed = piece.trimmed();
        if (!trimmed.isEmpty())
            out.append(trimmed);
    }
    return out;
}

// --- bulletin records ---

AdItem AdItem::from(const Json &object)
{
    return AdItem{integer(object, "id"), textAt(object, "text"), textAt(object, "link_text"), textAt(object, "url")};
}

SiteNews SiteNews::from(const Json &object)
{
    return SiteNews{textAt(object, "title"), textAt(object, "url")};
}

// An update without an address cannot be offered, so it counts as none. `force` needs a real JSON
// true; a 1 or the text "true" leaves it off.
std::optional<UpdateInfo> UpdateInfo::from(const Json &value)
{
    if (!value.is_object())
        return std::nullopt;
    UpdateInfo info;
    info.url = textAt(value, "url");
    if (info.url.isEmpty())
        return std::nullopt;
    info.version = textAt(value, "version");
    info.notes = textAt(value, "notes");
    const Json &force = member(value, "force");
    info.force = force.is_boolean() && force.get<bool>();
    info.size = integer(value, "size");
    return info;
}

QList<AdItem> ServiceBulletin::ads(const QString &kind) const
{
    return adItems(array(member(data, "ads"), kind.toStdString().c_str()));
}

// Every fourth when the service gives no number. Clamping comes before the narrowing, so
// 5000000000 becomes 2147483647 instead of wrapping; zero and negative values pass through.
int ServiceBulletin::adsEvery() const
{
    const qint64 every = integer(data, "ads_every", 4);
    return int(std::clamp<qint64>(every, std::numeric_limits<int>::min(), std::numeric_limits<int>::max()));
}

QList<SiteNews> ServiceBulletin::news() const
{
    QList<SiteNews> items;
    for (const Json &entry : array(data, "news"))
        if (entry.is_object())
            items.append(SiteNews::from(entry));
    return items;
}

QList<AdItem> ServiceBulletin::inbox() const
{
    return adItems(array(data, "inbox"));
}

std::optional<UpdateInfo> ServiceBulletin::update() const
{
    return UpdateInfo::from(member(data, "update"));
}

// --- the client ---

namespace {
// The service's answer as a JSON value; nothing on any failure.
QFuture<std::optional<Json>> fetch(const QString &base, const QString &path)
{
    if (base.isEmpty())
        return async::ready(std::optional<Json>());
    // The handler without an argument takes any exception, so the callers' continuations run after
    // a failure too and see an empty optional.
    return net::getJson(base + path, 12s)
        .then([](const Json &value) { return std::optional<Json>(value); })
        .onFailed([] { return std::optional<Json>(); });
}
} // namespace

// The answer counts only with "ok" present and true. The continuation captures nothing, so it does
// not need this object to outlive the request.
QFuture<std::optional<Terms>> VeskoApi::terms() const
{
    return fetch(m_base, u"/app-api/terms"_s).then([](const std::optional<Json> &value) -> std::optional<Terms> {
        if (!value || !value->is_object())
            return std::nullopt;
        const Json &ok = member(*value, "ok");
        if (!ok.is_boolean() || !ok.get<bool>())
            return std::nullopt;
        return Terms{*value};
    });
}

QFuture<std::optional<ServiceBulletin>> VeskoApi::bulletin() const
{
    return fetch(m_base, u"/app-api/bulletin"_s)
        .then([](const std::optional<Json> &value) -> std::optional<ServiceBulletin> {
            if (!value || !value->is_object())
                return std::nullopt;
            const Json &ok = member(*value, "ok");
            // Looser than terms: a missing "ok" is accepted, and only an explicit false rejects
            // the bulletin.
            if (ok.is_boolean() && !ok.get<bool>())
                return std::nullopt;
            return ServiceBulletin{*value};
        });
}

} // namespace vesko
