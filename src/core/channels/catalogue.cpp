/*
 * Tags channels by topic, picks their country and fills in logos, using a JSON catalogue and
 * keyword rules over names and group titles. The ChannelDb constructor loads the records and two
 * indexes into them; tag and tagAll then pass each channel to gather, which finds its record, sets
 * logo and country and collects extra tags. A new tag set is built only when the extras or a
 * timeshift may change the record's own set, which is shared otherwise. Tables and matchers are
 * built on first use; a matcher answers with one bit per row, so row order links keywords to tags
 * and countries.
 */
#include "core/channels/catalogue.h"

#include <QRegularExpression>
#include <QVarLengthArray>

#include <bit>
#include <limits>
#include <vector>

#include "core/channels/m3u.h"
#include "core/channels/text_util.h"
#include "core/ecma_regex.h"
#include "core/json.h"

using namespace Qt::StringLiterals;

namespace vesko {

namespace {

QSet<QString> toSet(std::initializer_list<const char16_t *> items)
{
    QSet<QString> out;
    for (const char16_t *s : items)
        out.insert(QString::fromUtf16(s));
    return out;
}

// One hit among the keywords is enough for the tag. The views point at string literals, which last
// as long as the program, so no text is copied.
struct TagRow {
    const char16_t *tag;
    std::vector<QStringView> keywords;
};

// Name keywords per tag. Leading and trailing spaces are word edges: the name is searched with one
// space added on each side.
const std::vector<TagRow> &keywordTable()
{
    // Row n answers as bit n of a 64-bit mask, so the table can hold at most 64 rows. Keywords are
    // written in lower case with "е" for "ё", the form addKeywordTags asks the name to be folded
    // to. A word may stand in several rows: "конн" is under both sport and nature, and a name that
    // holds it gets both tags.
    static const std::vector<TagRow> table = {
        {u"cooking",
         {u"кухн", u"кулинар", u" еда ", u" food", u"kitchen", u"cook", u"вкусн", u"смак", u"гастро", u"kukhnya",
          u"пища", u"kulinar", u"телекафе"}},
        {u"health",
         {u"здоров", u"медиц", u"доктор", u"health", u"психолог", u"psycholog", u"36,6", u"36.6", u"тонус", u"tonus",
          u"живи", u"zdorov", u"фитнес", u"fitness", u"долголет"}},
        {u"women",
         {u"домашний", u"domashniy", u"stc love", u"стс love",      u"sts love",   u"женск", u"fashion",  u"мода",
          u" стиль",   u" style",    u"индийск",  u"india",         u"bollywood",  u"zee",   u"мелодрам", u"романт",
          u"romance",  u"новелл",    u"novella",  u"теленовелл",    u"киносвидан", u" мама", u"luxury",   u"дорам",
          u"бьюти",    u"beauty",    u"свадеб",   u"русский роман", u"star family"}},
        {u"series",
         {u"сериал", u"serial", u"series", u"новелл", u"novella", u"дорам", u"детектив", u"киносерия", u"сваты",
          u"следствие вели", u"амедиа", u"amedia", u"start air", u"русский роман", u"серіал"}},
        {u"movies",
         {u"кино",     u"фильм",    u"movie",    u"cinema",   u" film",     u"filmbox",   u" kino",
          u"tv1000",   u"viju",     u"кинозал",  u"боевик",   u"триллер",   u"ужас",      u"hollywood",
          u"голливуд", u"еврокино", u"мосфильм", u"иллюзион", u"premiere",  u"премьер",   u"кинохит",
          u"кіно",     u".red",     u".black",   u"sci-fi",   u"epic",      u"paramount", u"фантаст",
          u"megahit",  u"мегахит",  u"киномикс", u"киноман",  u"кинопоказ", u"action",    u"comedy central"}},
        {u"kids",
         {u"детск",          u"дети",     u"мульт",        u"kids",     u"kid ",  u"cartoon",     u"disney",
          u"nick",           u"карусель", u"малыш",        u"tiji",     u"gulli", u"jimjam",      u"jim jam",
          u"смайл",          u"smile",    u"duck",         u"уникум",   u"рыжий", u"сказк",       u"капитан фантастика",
          u"солнце",         u"baby",     u"boomerang",    u"da vinci", u"o!",    u" о! ",        u"плюсплюс",
          u"plusplus",       u"pixel",    u"малятко",      u"teen",     u"мама",  u"радость моя", u"супергерои",
          u"маша и медведь", u"шаян",     u"мультиландия", u"детям",    u"ani ",  u"аниме",       u"anime",
          u"дитяч"}},
        {u"humor",
         {u"юмор",     u"humor",       u"comedy",    u"комеди",  u"квн",     u"kvn",     u"смех",       u"смешн",
          u"камеди",   u"fun",         u"прикол",    u"пельмен", u"квартал", u"kvartal", u"бенни хилл", u"мистер бин",
          u"mr. bean", u"kinokomedia", u"кинокомед", u"gags",    u"2x2",     u"anekdot", u"анекдот",    u"сміх"}},
        {u"retro",
         {u"ретро", u"retro", u"ностальг", u"nostalg", u"ссср", u"советск", u"sovet", u"старое кино", u"мосфильм",
          u"классик", u"classic", u"наше старое", u"золотая коллекц", u"победа"}},
        {u"music", {u"музык",     u"music",       u"muz",         u"муз ",      u"муз-",     u"муз.",    u"шансон",
                    u"chanson",   u"ля-минор",    u"ля минор",    u"la minor",  u"la-minor", u"mtv",     u"vh1",
                    u"bridge",    u"europa plus", u"европа плюс", u"ru.tv",     u"ру тв",    u"жара",    u"zhara",
                    u"хит fm",    u"dance",       u"rock",        u"jazz",      u"karaoke",  u"караоке", u" fm",
                    u"радио",     u"radio",       u"меццо",       u"mezzo",     u"м1",       u" m1",     u" m2",
                    u"м2",        u"music box",   u"musicbox",    u"eurodance", u"шлягер",   u"песн",    u"pesn",
                    u"fon music", u"tunebox",     u"o-tv",        u"мелоди",    u"клип",     u"clip",    u"fresh",
                    u"hits",      u"hit music",   u"русский хит", u"шансон",    u"дискотек", u"disco",   u"музика"}},
        {u"radio", {u"радио", u"radio", u" fm", u"fm ", u" фм", u"fm-"}},
        {u"sport",
         {u"спорт",    u"sport",   u"матч",    u"match", u"футбол",     u"football", u"хоккей", u"hockey", u"khl",
          u"кхл",      u"бокс",    u"boks",    u" box ", u"eurosport",  u"setanta",  u"fight",  u"бой",    u"боец",
          u"теннис",   u"tennis",  u"golf",    u"гольф", u"racing",     u"f1",       u"uefa",   u"dazn",   u"eleven",
          u"maincast", u"extreme", u"экстрим", u"старт", u"конный мир", u"конн",     u"шахмат", u"chess",  u"баскет",
          u"nba",      u"nhl",     u"ufc",     u"mma",   u"кикбокс",    u"борьб",    u"olymp",  u"олимп",  u"лига"}},
        {u"auto",
         {u"авто", u"auto", u" car ", u" cars", u"avto", u"моторс", u"motor", u"драйв", u"drive", u"за рулем", u"мото",
          u"moto", u"гараж", u"тачк", u"retrovision motor"}},
        {u"nature",
         {u"природ",
          u"nature",
          u"animal",
          u"животн",
          u"zhivotn",
          u"зоо",
          u"zoo",
          u"wild",
          u"живая планета",
          u"nat geo",
          u"national geographic",
          u"geographic",
          u"моя планета",
          u"конный мир",
          u"конн",
          u"love nature",
          u"earth",
          u"планета земля",
          u"собак",
          u"кошк",
          u"питомц",
          u"pets",
          u"аквариум",
          u"зоопарк",
          u"zhivotn",
          u"природа"}},
        {u"hunting",
         {u"охот", u"рыбал", u"hunt", u"fish", u"outdoor", u"трофей", u"рыболов", u"дикий", u"dikiy", u"оружие",
          u"арсенал", u"рибал", u"мисливц"}},
        {u"home", {u"дача",    u"дачн",    u"усадьб",  u"сад",   u"огород",  u"загородн", u"ремонт", u"своими руками",
                   u"6 соток", u"соток",   u"6 sotok", u" home", u" diy ",   u"интерьер", u"хобби",  u"hobby",
                   u"дом и",   u"zagorod", u"usadba",  u"уют",   u"dacha",   u"строй",    u"build",  u"сельск",
                   u"деревн",  u"фермер",  u"farm",    u"садов", u"рукодел", u"мастер"}},
        {u"travel",
         {u"путешеств", u"travel", u"трэвел", u"тревел", u"туризм", u"отдых", u"моя планета", u"поехали", u"страны",
          u"мир вокруг", u"voyage", u"explore", u"discovery", u"дорог", u"приключен", u"adventure"}},
        {u"history",
         {u"истор",
          u"history",
          u"365 дней",
          u"365 dney",
          u"военн",
          u"звезда",
          u"zvezda",
          u"army",
          u"армия",
          u"эпоха",
          u"епоха",
          u"победа",
          u"война",
          u"war",
          u"арсенал",
          u"русская история",
          u"неизвестная россия",
          u"кинодок",
          u"докум",
          u"історі"}},
        {u"science", {u"наук",         u"science",     u"discovery",  u"nat geo",       u"national geographic",
                      u"geographic",   u"познават",    u"доку",       u"docu",          u"докум",
                      u"техно",        u"tech",        u"космос",     u"space",         u"знани",
                      u"просвещ",      u"школ",        u"образоват",  u"educat",        u"explore",
                      u"da vinci",     u"galaxy",      u"univer",     u"универ",        u"rgo",
                      u"рго",          u"география",   u"мир знаний", u"открытый мир",  u"кинодок",
                      u"т24",          u"t24",         u"наука",      u"nauka",         u"viasat",
                      u"viju history", u"viju nature", u"id ",        u"investigation", u"crime",
                      u"криминал"}},
        {u"culture",
         {u"культур", u"culture", u"kultura", u"театр", u"theater", u"theatre", u"опера", u"балет", u"искусств",
          u" art ", u"classic", u"classica", u"mezzo", u"меццо", u"музе", u"культура", u"россия к",
          u"суспільне культура"}},
        {u"religion", {u"спас",   u"spas",  u"православ", u"церк",     u"религ",     u"relig", u" god",        u"бог",
                       u"союз",   u"катол", u"ewtn",      u"надежда",  u"благовест", u"angel", u"христ",       u"ислам",
                       u"islam",  u"коран", u"quran",     u"faith",    u"тбн",       u"tbn",   u"радость моя", u"салям",
                       u"salyam", u"вера",  u"молитв",    u"евангел",  u"cbn",       u"3abn",  u"три ангела",  u"тбв",
                       u"ангел",  u"библ",  u"bible",     u"христиан", u"отрада"}},
        {u"shop",
         {u"магазин", u"shop", u"шопинг", u"телемаг", u"leomax", u"ювелир", u"продвижен", u"товар", u"market",
          u"маркет", u"sale", u"распрод"}},
        {u"news", {u"новост",        u"news",       u"известия",  u"рбк",      u"rbc",        u"тасс",
                   u"tass",          u"euronews",   u"евроньюс",  u"cnn",      u"bbc",        u"dw",
                   u"france 24",     u"cgtn",       u"rt ",       u" rt",      u"лдпр",       u"ldpr",
                   u"эхо",           u"дума",       u"парламент", u"рада",     u"rada",       u"єдині новини",
                   u"unian",         u"уніан",      u"espreso",   u"еспресо",  u"эспрессо",   u"прямий",
                   u"pryamiy",       u"freedom",    u"фридом",    u"факти",    u"fakty",      u"погода",
                   u"weather",       u"мир 24",     u"россия 24", u"360",      u"осн",        u"крик",
                   u"вместе",        u"bloomberg",  u"business",  u"бизнес",   u"известия",   u"nhk",
                   u"аль-джазира",   u"al jazeera", u"ост-вест",  u"ost-west", u"ukraine 24", u"україна 24",
                   u"суспільне",     u"ictv",       u"24 канал",  u"politic",  u"полит",      u"zvezda news",
                   u"звезда новост", u"info",       u"инфо"}},
    };
    return table;
}

struct GroupTagRow {
    const char16_t *keyword;
    std::vector<const char16_t *> tags;
};

const std::vector<GroupTagRow> &groupTagTable()
{
    // A row has one keyword and may give several tags: "радио" gives radio and music. Rows may
    // repeat a tag, because the collected list ends up in a set. The 64-row limit of the mask
    // holds here too.
    static const std::vector<GroupTagRow> table = {
        {u"регион", {u"regional"}},
        {u"regional", {u"regional"}},
        {u"радио", {u"radio", u"music"}},
        {u"radio", {u"radio", u"music"}},
        {u"музык", {u"music"}},
        {u"music", {u"music"}},
        {u"новост", {u"news"}},
        {u"news", {u"news"}},
        {u"информацион", {u"news"}},
        {u"legislative", {u"news"}},
        {u"детск", {u"kids"}},
        {u"детям", {u"kids"}},
        {u"kids", {u"kids"}},
        {u"animation", {u"kids"}},
        {u"футбол", {u"sport"}},
        {u"спорт", {u"sport"}},
        {u"sport", {u"sport"}},
        {u"series", {u"series"}},
        {u"сериал", {u"series"}},
        {u"кинозал", {u"movies"}},
        {u"кино", {u"movies"}},
        {u"movie", {u"movies"}},
        {u"фильм", {u"movies"}},
        {u"познават", {u"science"}},
        {u"знания", {u"science"}},
        {u"образоват", {u"science"}},
        {u"documentary", {u"science"}},
        {u"science", {u"science"}},
        {u"education", {u"science"}},
        {u"религ", {u"religion"}},
        {u"religious", {u"religion"}},
        {u"cooking", {u"cooking"}},
        {u"auto", {u"auto"}},
        {u"travel", {u"travel"}},
        {u"outdoor", {u"hunting"}},
        {u"comedy", {u"humor"}},
        {u"shop", {u"shop"}},
        {u"culture", {u"culture"}},
        {u"хобби", {u"home"}},
    };
    return table;
}

const QSet<QString> &mainChannels()
{
    // These are compared with the whole name key, not searched inside it: "мир" stands for the key
    // "мир" alone and not for a longer key that begins with it. Entries are therefore written as
    // keys, in lower case and without spaces.
    static const QSet<QString> set = toSet({
        u"1плюс1",
        u"1плюс1marafon",
        u"1плюс1ukraina",
        u"1плюс1марафон",
        u"1плюс1украина",
        u"1плюс1україна",
        u"24канал",
        u"2плюс2",
        u"31канал",
        u"5канал",
        u"belarus1",
        u"belarus24",
        u"channel5",
        u"channelone",
        u"ctv",
        u"domashniy",
        u"friday",
        u"ictv",
        u"inter",
        u"kanal24",
        u"karusel",
        u"kazakhstan",
        u"khabar",
        u"match",
        u"mir",
        u"mir24",
        u"muztv",
        u"novyichannel",
        u"novyikanal",
        u"ntv",
        u"ont",
        u"otr",
        u"pershyi",
        u"qazaqstan",
        u"rada",
        u"rentv",
        u"russia1",
        u"russia24",
        u"spas",
        u"stb",
        u"sts",
        u"suspilne",
        u"tet",
        u"tnt",
        u"tv3",
        u"tvcentr",
        u"u",
        u"ukraine",
        u"zvezda",
        u"беларусь1",
        u"беларусь24",
        u"домашний",
        u"звезда",
        u"интер",
        u"казахстан",
        u"карусель",
        u"культура",
        u"матч",
        u"матчпремьер",
        u"матчтв",
        u"мир",
        u"мир24",
        u"музтв",
        u"новийканал",
        u"нтв",
        u"онт",
        u"отр",
        u"первый",
        u"первыйканал",
        u"первыйканалевропа",
        u"перший",
        u"петербург5канал",
        u"пятница",
        u"пятый",
        u"пятыйканал",
        u"рада",
        u"рентв",
        u"россия",
        u"россия1",
        u"россия24",
        u"россияк",
        u"россиякультура",
        u"спас",
        u"стб",
        u"стс",
        u"суспільне",
        u"тв3",
        u"твцентр",
        u"тет",
        u"тнт",
        u"тц",
        u"украина",
        u"україна",
        u"хабар",
        u"ю",
        u"єдининовини",
        u"інтер",
    });
    return set;
}

const QSet<QString> &womenNames()
{
    // A keyword as short as "ю" would be found inside countless other names, so these are matched
    // as whole keys instead of going into the keyword table.
    static const QSet<QString> set = toSet({u"ю", u"ютв", u"u", u"utv"});
    return set;
}

const QHash<QString, QString> &groupToTag()
{
    // Titles must match exactly, case included. A hit gives this one tag and skips the keyword
    // scan, which matters for "Фильмы/Сериалы": it becomes movies alone, where the scan would find
    // "сериал" as well and add series.
    static const QHash<QString, QString> map = {
        {u"Новостные"_s, u"news"_s},          {u"Детские"_s, u"kids"_s},     {u"Музыкальные"_s, u"music"_s},
        {u"Спортивные"_s, u"sport"_s},        {u"Футбольные"_s, u"sport"_s}, {u"Фильмы/Сериалы"_s, u"movies"_s},
        {u"Образовательные"_s, u"science"_s},
    };
    return map;
}

const text::KeywordMatcher &keywordMatcher()
{
    static const text::KeywordMatcher matcher = [] {
        std::vector<std::vector<QStringView>> rows;
        // Rows are handed over in table order, so that a bit of the result can be used as an index
        // into keywordTagNames.
        for (const TagRow &r : keywordTable())
            rows.push_back(r.keywords);
        return text::KeywordMatcher(rows);
    }();
    return matcher;
}

const text::KeywordMatcher &groupTagMatcher()
{
    static const text::KeywordMatcher matcher = [] {
        std::vector<std::vector<QStringView>> rows;
        for (const GroupTagRow &r : groupTagTable())
            rows.push_back({QStringView(r.keyword)});
        return text::KeywordMatcher(rows);
    }();
    return matcher;
}

const QRegularExpression &archivePattern()
{
    static const QRegularExpression re = ecma::compile(u"архив|archive", ecma::Flag::IgnoreCase);
    return re;
}
const QString &tagMain()
{
    static const QString s = u"main"_s;
    return s;
}
const QString &tagRegional()
{
    static const QString s = u"regional"_s;
    return s;
}
const QString &tagWomen()
{
    static const QString s = u"women"_s;
    return s;
}
const QString &tagNews()
{
    static const QString s = u"news"_s;
    return s;
}

// Place words of the country guess, one row per country in the order they are tried.
const text::KeywordMatcher &countryMatcher()
{
    // The rows answer as bits 0, 1 and 2, which guessCountry tests as 1, 2 and 4 for ua, by and
    // kz. Inserting or moving a row means changing those tests as well.
    static const text::KeywordMatcher matcher({
        {u"україн", u"украин", u"київ", u"киев", u"одес", u"харк", u"львів", u"львов", u"дніпр", u"днепр", u"запоріж",
         u"запорож", u"ukrain", u"kyiv", u"kiev", u"odes"},
        {u"беларус", u"belarus"},
        {u"казах", u"qazaq", u"kazakh"},
    });
    return matcher;
}

// The tag words of a table as shared strings, so that filling a channel's tags allocates no text.
template <typename Table, typename Get>
std::vector<QString> tagStrings(const Table &table, Get get)
{
    // The order of the table is kept, with one entry per row, because callers index the result by
    // the row number a matcher reports.
    std::vector<QString> out;
    for (const auto &row : table)
        out.push_back(QString::fromUtf16(get(row)));
    return out;
}

const std::vector<QString> &keywordTagNames()
{
    static const std::vector<QString> names = tagStrings(keywordTable(), [](const TagRow &r) { return r.tag; });
    return names;
}

// (^|\s)24(\s|$)
bool hasNews24(QStringView s)
{
    // Each "24" is tried until one stands alone. In "Россия 24" it starts at 7, follows a space
    // and ends the text, so it counts; in "24канал" it starts the text but a letter follows, so it
    // does not. The end test comes first and keeps s[i + 2] inside the text.
    for (qsizetype i = s.indexOf(u"24"); i >= 0; i = s.indexOf(u"24", i + 1)) {
        const bool before = i == 0 || text::isSpace(s[i - 1].unicode());
        const bool after = i + 2 == s.size() || text::isSpace(s[i + 2].unicode());
        if (before && after)
            return true;
    }
    return false;
}

// Tags gathered for one channel before its set is made: most channels end up with the set of
// their catalogue record unchanged, and then share it instead of building their own.
using TagList = QVarLengthArray<QString, 16>;

// Adds the tags from the name, given the name's base and key computed once by the caller.
void addKeywordTags(TagList &tags, const QString &name, const QString &base, const QString &key, bool timeshift)
{
    // Keywords with a space at an edge want a word edge, hence the space on each side.
    const std::uint64_t rows = keywordMatcher().rowsFolded({u" ", name, u" "}, text::KeywordMatcher::Fold::LowerYoAsYe);
    const auto &names = keywordTagNames();
    // Walks the set bits from the lowest up: countr_zero gives the row number and r &= r - 1
    // clears that bit. For "Конный мир" the mask is 5120, bits 10 and 12, which gives sport and
    // then nature.
    for (std::uint64_t r = rows; r != 0; r &= r - 1)
        tags.append(names[std::size_t(std::countr_zero(r))]);
    if (womenNames().contains(key))
        tags.append(tagWomen());
    // The number is looked for in the base, while the keywords above are searched in the full
    // name.
    if (hasNews24(base))
        tags.append(tagNews());
    // The bar with a space on both sides is the mark of a regional channel; guessCountry relies on
    // the same mark.
    const bool regional = name.contains(u" | ");
    if (regional)
        tags.append(tagRegional());
    // A timeshifted channel must not become a main one. The regional tag may already be in the
    // list here, and buildTags takes it out again.
    if (timeshift)
        return;
    if (!regional && mainChannels().contains(key))
        tags.append(tagMain());
}

void addGroupTags(TagList &tags, const QString &groupTitle)
{
    // The tag words are converted once and kept in table order, so the row number from the mask
    // leads straight to the tags of that row.
    static const std::vector<std::vector<QString>> names = [] {
        std::vector<std::vector<QString>> out;
        for (const GroupTagRow &r : groupTagTable()) {
            out.emplace_back();
            for (const char16_t *t : r.tags)
                out.back().push_back(QString::fromUtf16(t));
        }
        return out;
    }();
    // A title can hit several rows that name the same tag, as "кинозал" also contains "кино"; the
    // list then holds movies twice, which does no harm once it becomes a set or a bit mask.
    const std::uint64_t rows = groupTagMatcher().rowsFolded({groupTitle});
    for (std::uint64_t r = rows; r != 0; r &= r - 1)
        for (const QString &t : names[std::size_t(std::countr_zero(r))])
            tags.append(t);
}

// Repeated tags collapse here, so the list's size is only an upper bound for the reservation.
QSet<QString> toTagSet(const TagList &list)
{
    QSet<QString> out;
    out.reserve(list.size());
    for (const QString &t : list)
        out.insert(t);
    return out;
}

// \.([a-z]{2})(@|$) in the lower-cased id, first match.
std::optional<QString> countryFromTvgId(const QString &tvgId)
{
    if (!tvgId.contains(u'.'))
        return std::nullopt;
    const QString id = text::lower(tvgId);
    auto letter = [](QChar c) { return c >= u'a' && c <= u'z'; };
    // A dot that is not followed by a two-letter code is passed over and the next one is tried. In
    // "tet.ua@SD" the dot is at 3, "ua" follows and then "@", so the code is "ua".
    for (qsizetype i = id.indexOf(u'.'); i >= 0; i = id.indexOf(u'.', i + 1)) {
        if (i + 2 >= id.size() || !letter(id[i + 1]) || !letter(id[i + 2]))
            continue;
        // Exactly two letters must stand between the dot and the end or "@"; otherwise
        // "channel.info" would be read as the code "in".
        if (i + 3 != id.size() && id[i + 3] != u'@')
            continue;
        const QString code = id.sliced(i + 1, 2);
        // A well-formed code outside the list gives "other" and not an empty result. That ends the
        // guess in guessCountry, so the wording of the name cannot override a foreign id.
        return countryCodes().contains(code) ? code : u"other"_s;
    }
    return std::nullopt;
}

} // namespace

const QStringList &countryCodes()
{
    static const QStringList codes = {u"ua"_s, u"ru"_s, u"by"_s, u"kz"_s, u"other"_s};
    return codes;
}

// Archive channels count as timeshifted too, and so they lose the main and regional tags in the
// same way.
bool isTimeshift(const QString &name)
{
    if (hasTimeshift(name))
        return true;
    // The archive pattern runs only where it can match: both words hold a letter (х, h) that has
    // no case variant but its capital, so a name without one of those four cannot match.
    bool letter = false;
    for (QChar c : name)
        letter = letter || c == u'х' || c == u'Х' || c == u'h' || c == u'H';
    return letter && archivePattern().match(name).hasMatch();
}

// Tries the evidence in a fixed order and stops at the first hit: the code in the id, Ukrainian
// letters, place words, the regional bar, then any Russian letter. "Беларусь 24" without an id
// reaches the place words and gives "by" before its Cyrillic letters could make it "ru". An empty
// result means that nothing matched; gather turns it into "other".
std::optional<QString> guessCountry(const QString &name, const QString &tvgId)
{
    if (auto fromId = countryFromTvgId(tvgId))
        return fromId;
    // The letter classes [іїєґІЇЄҐ] and [а-яё] are tested per unit, only on names that hold
    // Cyrillic.
    bool cyrillic = false, ukrainian = false;
    // One pass sets both flags. The Cyrillic test covers the whole block from 0x0400 to 0x04FF,
    // wider than the letters that finally count as Russian, because it only decides whether the
    // closer look below is worth taking.
    for (QChar qc : name) {
        const char16_t c = qc.unicode();
        cyrillic = cyrillic || (c >= 0x0400 && c <= 0x04FF);
        ukrainian = ukrainian || c == u'і' || c == u'ї' || c == u'є' || c == u'ґ' || c == u'І' || c == u'Ї' || c == u'Є'
                    || c == u'Ґ';
    }
    if (ukrainian)
        return u"ua"_s;
    const std::uint64_t rows = countryMatcher().rowsFolded({name});
    // The tests follow the row order of countryMatcher, so a name that hits several rows goes to
    // the first of them.
    if (rows & 1)
        return u"ua"_s;
    if (rows & 2)
        return u"by"_s;
    if (rows & 4)
        return u"kz"_s;
    // Comes before the letter test so that a regional name written in Latin letters gets "ru" too.
    if (name.contains(u" | "))
        return u"ru"_s;
    // The name is lowered only when it holds some Cyrillic, which spares Latin names the copy. A
    // name whose Cyrillic letters all lie outside а to я and ё still ends without a country.
    if (cyrillic) {
        for (QChar c : text::lower(name))
            if ((c >= u'а' && c <= u'я') || c == u'ё')
                return u"ru"_s;
    }
    return std::nullopt;
}

// Runs the keyword scan alone: the exact titles of groupToTag and the exceptions that gather makes
// for known groups are not consulted here.
QSet<QString> groupTags(const QString &groupTitle)
{
    TagList tags;
    addGroupTags(tags, groupTitle);
    return toTagSet(tags);
}

// Gives what the name alone yields, with no record or group title involved. For a timeshifted name
// with the regional bar the result still holds regional, since the removal happens in buildTags.
QSet<QString> keywordTags(const QString &name)
{
    const QString base = baseName(name);
    TagList tags;
    addKeywordTags(tags, name, base, nameKeyOfBase(base), isTimeshift(name));
    return toTagSet(tags);
}

// Loading never reports an error. Text that does not parse, or lacks the expected shape, leaves a
// database with no reachable records, and channels are then tagged by the name and group rules
// alone.
ChannelDb::ChannelDb(const QString &text)
{
    // Key order means nothing here, and the ordered flavour's linear key lookups would make the
    // load quadratic in the number of names.
    using Json = nlohmann::json;
    Json doc;
    try {
        doc = Json::parse(text.toStdString());
    } catch (const std::exception &) {
        return;
    }
    if (!doc.is_object())
        return;
    // get_ref throws when the value is not a string, so a call must stand behind an is_string
    // check.
    auto text16 = [](const Json &v) { return fromStd(v.get_ref<const std::string &>()); };

    const auto recs = doc.find("recs");
    if (recs == doc.end() || !recs->is_array())
        return;
    m_recs.reserve(qsizetype(recs->size()));
    for (const Json &r : *recs) {
        // A malformed record still takes its position, so the indexes keep pointing right.
        Record rec;
        if (r.is_array()) {
            // A record is an array of tags, country and logo, in that order. The sizes are checked
            // first because operator[] on a constant JSON array does not check its index. A
            // missing part, or one of the wrong type, stays unset while the others are still used.
            if (r.size() > 0 && r[0].is_array())
                for (const Json &t : r[0])
                    if (t.is_string())
                        rec.tags.insert(text16(t));
            if (r.size() > 1 && r[1].is_string())
                rec.country = text16(r[1]);
            if (r.size() > 2 && r[2].is_string())
                rec.logo = text16(r[2]);
        }
        m_recs.append(std::move(rec));
    }

    // Fills an index from key to position in m_recs, skipping bad entries one by one. It returns
    // false only when the whole object is missing or is not an object.
    auto readIndex = [&](const char *key, QHash<QString, int> &index) {
        const auto obj = doc.find(key);
        if (obj == doc.end() || !obj->is_object())
            return false;
        index.reserve(qsizetype(obj->size()));
        for (auto it = obj->begin(); it != obj->end(); ++it) {
            // An empty key would match every name that reduces to nothing.
            if (it.key().empty() || !it.value().is_number_integer())
                continue;
            // An unsigned number too large for 64 signed bits turns negative in this conversion
            // and is dropped by the test below. Positions beyond the last record are let through
            // here and caught in find.
            const auto pos = it.value().get<std::int64_t>();
            if (pos < 0 || pos > std::numeric_limits<int>::max())
                continue;
            index.insert(fromStd(it.key()), int(pos));
        }
        return true;
    };
    // Without the id index the name index is not read either, so no record can be found at all.
    if (!readIndex("ids", m_ids))
        return;
    readIndex("names", m_names);
}

// The id takes precedence and the name key is tried only when the id leads nowhere. The result
// points into m_recs, so it must not outlive the database; nullptr means there is no record.
const ChannelDb::Record *ChannelDb::find(const Channel &channel, const QString &key) const
{
    std::optional<int> pos;
    if (!channel.tvgId.isEmpty()) {
        auto it = m_ids.constFind(channel.tvgId);
        if (it == m_ids.cend()) {
            // The full id is tried first, so an entry for one variant wins over the general one.
            // After that the part before "@" is looked up: "tet.ua@SD" falls back to "tet.ua".
            const qsizetype at = channel.tvgId.indexOf(u'@');
            if (at >= 0)
                it = m_ids.constFind(channel.tvgId.left(at));
        }
        if (it != m_ids.cend())
            pos = *it;
    }
    if (!pos && !key.isEmpty()) {
        const auto it = m_names.constFind(key);
        if (it != m_names.cend())
            pos = *it;
    }
    // An index entry may name a position that the record list does not reach. Such a hit counts as
    // no record, and an id that led to it does not fall back to the name.
    if (!pos || *pos >= m_recs.size())
        return nullptr;
    return &m_recs[*pos];
}

// What gather learns about a channel besides its record. Start with a fresh one for each channel,
// because gather only appends to the tags and would carry over those of the previous channel. The
// tags may repeat and may still include regional on a timeshifted channel.
struct ChannelDb::Extra {
    TagList tags;
    bool timeshift = false;
};

namespace {

// Callers bind a reference to either this or a record's set, so the empty set has to outlive them;
// being static, it does.
const QSet<QString> &noTags()
{
    static const QSet<QString> none;
    return none;
}

// Whether the record's set, as it is, is the channel's whole set.
bool recordSetSuffices(const QSet<QString> &recTags, const TagList &extra, bool timeshift)
{
    // A timeshift takes main and regional away, so a record that has either cannot lend its set
    // unchanged.
    if (timeshift && (recTags.contains(tagMain()) || recTags.contains(tagRegional())))
        return false;
    for (const QString &t : extra)
        if (!recTags.contains(t))
            return false;
    return true;
}

QSet<QString> buildTags(const QSet<QString> &recTags, const TagList &extra, bool timeshift)
{
    QSet<QString> tags = recTags;
    tags.reserve(recTags.size() + extra.size());
    for (const QString &t : extra)
        tags.insert(t);
    // Removal has to follow the insertion: the extras may bring regional for a timeshifted name,
    // and the record may bring either tag.
    if (timeshift) {
        tags.remove(tagMain());
        tags.remove(tagRegional());
    }
    return tags;
}

// Bit positions for every tag the name and group rules can add; a list of such tags is then one
// word, and the same word with the same record gives the same set.
const QHash<QString, int> &tagBits()
{
    static const QHash<QString, int> bits = [] {
        QHash<QString, int> out;
        auto add = [&](const QString &t) {
            // The size before the insertion is the next free bit, and a tag seen earlier keeps its
            // bit. With the present tables the keyword tags take bits 0 to 21, regional gets 22
            // and main 23.
            if (!out.contains(t))
                out.insert(t, int(out.size()));
        };
        for (const QString &t : keywordTagNames())
            add(t);
        for (const GroupTagRow &r : groupTagTable())
            for (const char16_t *t : r.tags)
                add(QString::fromUtf16(t));
        for (const QString &t : groupToTag())
            add(t);
        for (const QString &t : {tagWomen(), tagNews(), tagRegional(), tagMain()})
            add(t);
        return out;
    }();
    return bits;
}

std::optional<quint64> maskOf(const TagList &tags)
{
    quint64 mask = 0;
    for (const QString &t : tags) {
        const int bit = tagBits().value(t, -1);
        // Bit 40 is the timeshift flag in the key that tagAll builds, so tag bits must stay below
        // it. A tag that has no usable bit voids the whole mask, and the caller then builds the
        // set without sharing it.
        if (bit < 0 || bit >= 40)
            return std::nullopt;
        mask |= quint64(1) << bit;
    }
    return mask;
}

} // namespace

// Does the work that tag and tagAll have in common: it writes the channel's logo and country but
// leaves its tags alone, handing back the record and the extras from which the caller makes them.
// The base and key are computed once and serve both the lookup and the keyword rules.
const ChannelDb::Record *ChannelDb::gather(Channel &channel, Extra &extra) const
{
    const QString base = baseName(channel.name);
    const QString key = nameKeyOfBase(base);
    extra.timeshift = isTimeshift(channel.name);

    const Record *rec = find(channel, key);
    if (rec) {
        const QString logo = rec->logo.value_or(QString());
        // A logo under "logos/" replaces even one the channel already has: "logos/a.png" becomes
        // "asset:logos/a.png". Any other logo from the record only fills an empty place.
        if (logo.startsWith(u"logos/"))
            channel.logo = u"asset:"_s + logo;
        else if (!logo.isEmpty() && channel.logo.isEmpty())
            channel.logo = logo;
    }
    addKeywordTags(extra.tags, channel.name, base, key, extra.timeshift);

    // An exact title settles the tag. Otherwise only a title outside knownGroups is scanned for
    // keywords, and the one with "основные (региональные)" is left out because its "регион" would
    // tag the whole group as regional.
    const auto groupTag = groupToTag().constFind(channel.groupTitle);
    if (groupTag != groupToTag().cend()) {
        extra.tags.append(*groupTag);
    } else if (!channel.groupTitle.isEmpty() && !knownGroups().contains(channel.groupTitle)
               && !text::lower(channel.groupTitle).contains(u"основные (региональные)")) {
        addGroupTags(extra.tags, channel.groupTitle);
    }
    // The catalogue's country wins over a guess, and the channel always ends up with some value.
    if (rec && rec->country)
        channel.country = *rec->country;
    else
        channel.country = guessCountry(channel.name, channel.tvgId).value_or(u"other"_s);
    return rec;
}

void ChannelDb::tag(Channel &channel) const
{
    Extra extra;
    const Record *rec = gather(channel, extra);
    const QSet<QString> &recTags = rec ? rec->tags : noTags();
    // Assigning the record's set only shares its data, as Qt containers copy on write; a separate
    // set is built when the extras or the timeshift call for it.
    if (recordSetSuffices(recTags, extra.tags, extra.timeshift))
        channel.tags = recTags;
    else
        channel.tags = buildTags(recTags, extra.tags, extra.timeshift);
}

void ChannelDb::tagAll(QList<Channel> &channels) const
{
    // Sets built during this call, keyed by record, timeshift flag and extra tags. These three
    // fully determine the result, so channels that agree in them can share one set. The record
    // numbers mean something only for this database, and the table ends with the call.
    QHash<quint64, QSet<QString>> shared;
    for (Channel &channel : channels) {
        Extra extra;
        const Record *rec = gather(channel, extra);
        const QSet<QString> &recTags = rec ? rec->tags : noTags();
        // The cheapest case is taken first and needs no key: the record's own set is shared.
        if (recordSetSuffices(recTags, extra.tags, extra.timeshift)) {
            channel.tags = recTags;
            continue;
        }
        const std::optional<quint64> mask = maskOf(extra.tags);
        if (!mask) {
            channel.tags = buildTags(recTags, extra.tags, extra.timeshift);
            continue;
        }
        // Turns the pointer back into its position and adds one, which keeps 0 for channels
        // without a record. The pointer must therefore come from m_recs, as the one from find
        // does.
        const quint64 recNo = rec ? quint64(rec - m_recs.constData()) + 1 : 0;
        // The mask fills bits 0 to 39, the flag is bit 40 and the record number takes the 23 bits
        // above. For the record at position 2, timeshifted, with sport as the only extra, the key
        // is 3 << 41, 1 << 40 and 1 << 10 joined together.
        const quint64 key = (recNo << 41) | (quint64(extra.timeshift) << 40) | *mask;
        auto it = shared.find(key);
        if (it == shared.end())
            it = shared.insert(key, buildTags(recTags, extra.tags, extra.timeshift));
        channel.tags = *it;
    }
}

} // namespace vesko
