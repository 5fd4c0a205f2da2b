#include "DomainModel/Settings.h"

#include <benchmark/benchmark.h>

using namespace tarnwick;

namespace {

QByteArray storedSettings()
{
    Settings s;
    for (int i = 0; i < 40; ++i) {
        s.roles.insert_or_assign(QStringLiteral("calendar-%1@example.com").arg(i), CalendarRole::meeting);
        s.colorOverrides.insert_or_assign(QStringLiteral("calendar-%1").arg(i), QStringLiteral("4A94EB"));
    }
    s.placement = Placement{.screenID = "DP-1", .right = 24, .bottom = 8, .normalizedX = 0.8, .normalizedY = 0.05};
    return *SettingsStorage::encode(s);
}

void settingsReadBack(benchmark::State& state)
{
    const auto stored = storedSettings();
    for (auto _ : state)
        benchmark::DoNotOptimize(SettingsStorage::read(stored, std::nullopt));
    state.SetBytesProcessed(state.iterations() * stored.size());
}
BENCHMARK(settingsReadBack);

void settingsEncode(benchmark::State& state)
{
    const auto settings = SettingsStorage::read(storedSettings(), std::nullopt).settings;
    for (auto _ : state)
        benchmark::DoNotOptimize(SettingsStorage::encode(settings));
}
BENCHMARK(settingsEncode);

} // namespace
