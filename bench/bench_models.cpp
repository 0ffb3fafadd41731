// The TV page's list models at the size of a large playlist: building the channel model, a full
// reset when the list is replaced, and a storm of "dead" marks as a zapping session produces them.
//
//   build/release/bench/bench_models [--benchmark_filter=...]

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QTemporaryDir>

#include "core/store.h"
#include "state/app_state.h"
#include "tv/channel_list_model.h"
#include "tv/group_list_model.h"

using namespace Qt::StringLiterals;

using namespace vesko;

namespace {

constexpr qint64 kNow = 1'800'000'000;

// The state with a list set the way its loader sets it.
class BenchState : public AppState
{
public:
    explicit BenchState(Store *store) : AppState(store, deps()) {}
    static Deps deps()
    {
        Deps d;
        d.nowSecs = [] { return kNow; };
        return d;
    }
    void setChannels(QList<Channel> list)
    {
        m_byName.clear();
        for (const Channel &ch : list)
            m_byName.insert(ch.name, ch);
        m_channels = std::move(list);
        announce(&AppState::channelsChanged);
    }
    void setGuide(QHash<QString, QList<Prog>> guide)
    {
        m_epg = std::move(guide);
        announce(&AppState::epgChanged);
    }
    void forgetDead() { m_deadChannels.clear(); }
};

const char *const kGroups[] = {"Популярные",      "Новостные",   "Фильмы/Сериалы", "Детские",   "Образовательные",
                               "Развлекательные", "Музыкальные", "Спортивные",     "Футбольные"};

// `n` channels over the nine groups, a fifth of them Ukrainian and a tenth main ones, and a guide
// of 80 programmes (about a day) for the first 2,000.
struct Data {
    QList<Channel> channels;
    QHash<QString, QList<Prog>> guide;

    explicit Data(int n)
    {
        channels.reserve(n);
        for (int i = 0; i < n; ++i) {
            Channel ch;
            ch.name = u"Канал %1"_s.arg(i);
            ch.group = QString::fromUtf8(kGroups[i % 9]);
            ch.country = i % 5 == 0 ? u"ua"_s : u"other"_s;
            if (i % 10 == 0)
                ch.tags.insert(u"main"_s);
            ch.logo = u"https://logos.example/%1.png"_s.arg(i);
            ch.urls = {u"http://stream.example/%1.m3u8"_s.arg(i)};
            if (i < 2000) {
                QList<Prog> progs;
                for (int p = 0; p < 80; ++p)
                    progs.append(Prog{
                        kNow - 4 * 3600 + p * 1800, kNow - 4 * 3600 + (p + 1) * 1800, u"Передача %1"_s.arg(p), {}});
                guide.insert(ch.name, progs);
            }
            channels.append(std::move(ch));
        }
    }
};

struct Fixture {
    QTemporaryDir dir;
    Store store{dir.path()};
    BenchState state{&store};
    Data data;

    explicit Fixture(int n) : data(n)
    {
        state.setGuide(data.guide);
        state.setChannels(data.channels);
    }
};

void BM_ChannelModelBuild(benchmark::State &st)
{
    Fixture f(int(st.range(0)));
    for (auto _ : st) {
        ChannelListModel model(&f.state, u"__all__"_s);
        benchmark::DoNotOptimize(model.rowCount());
    }
    st.SetItemsProcessed(st.iterations() * st.range(0));
}
BENCHMARK(BM_ChannelModelBuild)->Arg(20000)->Unit(benchmark::kMillisecond);

// The playlist update replaced the list: the model resets once and reads it again.
void BM_ChannelModelReset(benchmark::State &st)
{
    Fixture f(int(st.range(0)));
    ChannelListModel model(&f.state, u"__all__"_s);
    GroupListModel groups(&f.state);
    int resets = 0;
    QObject::connect(&model, &QAbstractItemModel::modelReset, [&] { ++resets; });
    for (auto _ : st)
        f.state.setChannels(f.data.channels);
    if (resets != int(st.iterations()))
        st.SkipWithError("one reset per replaced list expected");
    st.SetItemsProcessed(st.iterations() * st.range(0));
}
BENCHMARK(BM_ChannelModelReset)->Arg(20000)->Unit(benchmark::kMillisecond);

// 1,000 channels turn dead one after another: each costs one row's dataChanged.
void BM_DeadStorm(benchmark::State &st)
{
    Fixture f(20000);
    ChannelListModel model(&f.state, u"__all__"_s);
    qint64 rowsChanged = 0;
    QObject::connect(&model, &QAbstractItemModel::dataChanged,
                     [&](const QModelIndex &a, const QModelIndex &b) { rowsChanged += b.row() - a.row() + 1; });
    for (auto _ : st) {
        st.PauseTiming();
        f.state.forgetDead();
        st.ResumeTiming();
        for (int i = 0; i < st.range(0); ++i)
            f.state.markDead(f.data.channels[i * 17 % 20000].name);
    }
    if (rowsChanged != st.iterations() * st.range(0))
        st.SkipWithError("one changed row per dead mark expected");
    st.SetItemsProcessed(st.iterations() * st.range(0));
}
BENCHMARK(BM_DeadStorm)->Arg(1000)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
