// Cost of the interface translator: tr on texts already memoised and on fresh ones, with the
// program's own Ukrainian dictionary (a generated one of similar shape when the asset is
// missing), plus installing a dictionary and filling a format.
#include <QFile>
#include <QStringList>

#include <benchmark/benchmark.h>

#include "core/i18n.h"
#include "core/json.h"

namespace i18n = vesko::i18n;

using namespace Qt::StringLiterals;

namespace {

// Times translation of a fixed set of texts with and without a warm cache, the installation of a
// dictionary, and the filling of a format. The dictionary and texts are built once in fixture()
// and shared read-only, while the translator's language is state outside it, so each benchmark
// calls setupLang itself and does not depend on which ones ran before.
struct Fixture {
    QString dictionary;
    bool real = false;
    int entries = 0;
    QStringList texts; // what screens hand to tr: phrases, decorated phrases, counts, unknowns
};

// Gives 1,240 entries: 600 phrases, 600 single words and 40 formats. arg() fills only %1 and
// leaves each %d for the format.
QString generatedDictionary()
{
    vesko::Json d = vesko::Json::object();
    for (int i = 0; i < 600; ++i) {
        d[u"Фраза номер %1"_s.arg(i).toStdString()] = u"Фраза номер %1"_s.arg(i).toStdString();
        d[u"Слово%1"_s.arg(i).toStdString()] = u"Слово%1"_s.arg(i).toStdString();
    }
    for (int i = 0; i < 40; ++i)
        d[u"Готово %1: %d из %d"_s.arg(i).toStdString()] = u"Готово %1: %d з %d"_s.arg(i).toStdString();
    return vesko::fromStd(d.dump());
}

const Fixture &fixture()
{
    static const Fixture f = [] {
        Fixture f;
        QFile file(QString::fromUtf8(VESKO_SOURCE_DIR "/assets/i18n/uk.json"));
        if (file.open(QIODevice::ReadOnly)) {
            f.dictionary = QString::fromUtf8(file.readAll());
            f.real = true;
        } else {
            f.dictionary = generatedDictionary();
        }
        const vesko::Json d = vesko::Json::parse(f.dictionary.toStdString());
        f.entries = int(d.size());
        int n = 0;
        for (auto it = d.begin(); it != d.end(); ++it, ++n) {
            const QString key = vesko::fromStd(it.key());
            // Formats are meant to be filled, not shown as they stand, so they are left out; `n`
            // still advances past them.
            if (key.contains(u'%'))
                continue;
            switch (n % 4) {
            case 0:
                f.texts << key;
                break;
            case 1:
                f.texts << u"🎵 "_s + key;
                break;
            case 2:
                f.texts << key + u": 12"_s;
                break;
            case 3:
                f.texts << key + u" · "_s + key;
                break;
            }
        }
        // Texts no rule can translate walk every rule before giving up.
        for (int i = 0; i < f.texts.size() / 4; ++i)
            f.texts << u"Неизвестная надпись %1, совсем другая"_s.arg(i);
        return f;
    }();
    return f;
}

void label(benchmark::State &state)
{
    const Fixture &f = fixture();
    state.SetLabel(u"%1 dictionary, %2 entries, %3 texts"_s.arg(f.real ? u"assets/i18n/uk.json"_s : u"generated"_s)
                       .arg(f.entries)
                       .arg(f.texts.size())
                       .toStdString());
}

void BM_TrCached(benchmark::State &state)
{
    const Fixture &f = fixture();
    i18n::setupLang(u"uk"_s, f.dictionary);
    // The warm-up must follow setupLang, which empties the cache, or the first timed pass would
    // include real translation work.
    for (const QString &t : f.texts)
        i18n::tr(t);
    for (auto _ : state)
        for (const QString &t : f.texts)
            benchmark::DoNotOptimize(i18n::tr(t));
    state.SetItemsProcessed(state.iterations() * f.texts.size());
    label(state);
}
BENCHMARK(BM_TrCached);

void BM_TrUncached(benchmark::State &state)
{
    const Fixture &f = fixture();
    for (auto _ : state) {
        // Keeps the dictionary's installation out of the figure; BM_SetupLang measures that
        // separately. The pause surrounds a whole pass because pausing has a cost of its own.
        state.PauseTiming();
        i18n::setupLang(u"uk"_s, f.dictionary); // empties the cache
        state.ResumeTiming();
        for (const QString &t : f.texts)
            benchmark::DoNotOptimize(i18n::tr(t));
    }
    state.SetItemsProcessed(state.iterations() * f.texts.size());
    label(state);
}
BENCHMARK(BM_TrUncached)->Unit(benchmark::kMicrosecond);

void BM_SetupLang(benchmark::State &state)
{
    const Fixture &f = fixture();
    for (auto _ : state)
        i18n::setupLang(u"uk"_s, f.dictionary);
    label(state);
}
BENCHMARK(BM_SetupLang)->Unit(benchmark::kMicrosecond);

void BM_Trf(benchmark::State &state)
{
    i18n::setupLang(u"uk"_s, fixture().dictionary);
    int i = 0;
    // The counter changes on each call, so no two calls in a row fill in the same numbers.
    for (auto _ : state)
        benchmark::DoNotOptimize(i18n::trf(u"Проверяю каналы… %d из %d"_s, {++i, 700}));
    label(state);
}
BENCHMARK(BM_Trf);

} // namespace

BENCHMARK_MAIN();
