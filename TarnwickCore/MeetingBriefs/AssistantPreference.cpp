#include "MeetingBriefs/AssistantPreference.h"

#include <QStringList>

#include <algorithm>

namespace tarnwick::AssistantPreference {

QString selection(const BriefConfiguration& configuration)
{
    // 1. Automatic mode shows "Automatic" whatever the order holds.
    if (configuration.automaticAssistantPriority)
        return rawText(AssistantChoice::automatic);
    // 2. Otherwise the head of the order, "none" included.
    if (!configuration.order.empty())
        return rawText(configuration.order.front());
    // 3. An empty order has no writer to show.
    return rawText(AssistantChoice::automatic);
}

BriefConfiguration select(BriefConfiguration configuration, const QString& tag)
{
    // 2. Automatic mode follows the tag.
    configuration.automaticAssistantPriority = tag == rawText(AssistantChoice::automatic);
    // 3. A writer is enabled and put first, once.
    if (const std::optional<BriefWriter> writer = enumFromRaw<BriefWriter>(tag)) {
        configuration.disabled.erase(*writer);
        std::erase(configuration.order, *writer);
        configuration.order.insert(configuration.order.begin(), *writer);
    }
    return configuration;
}

QString summary(const BriefConfiguration& configuration, const WriterReadinessMap& readiness)
{
    // 1. The writers that may be asked, in order.
    const std::vector<BriefWriter> writers = configuration.writers();
    // 2. None at all.
    if (writers.empty())
        return QStringLiteral("Calendar only \u00b7 no enabled assistant");
    // 3. The first writer's last check.
    const BriefWriter first = writers.front();
    const auto found = readiness.find(first);
    const QString status = found == readiness.end() ? QStringLiteral("availability not yet checked")
        : found->second.ready                       ? QStringLiteral("ready at last check")
                                                    : QStringLiteral("unavailable at last check");
    // 4. Who comes first.
    QString text = QStringLiteral("First choice: ") + enumTitle(first) + QStringLiteral(" \u00b7 ") + status;
    // 5. Who follows.
    if (writers.size() > 1) {
        QStringList fallbacks;
        for (auto writer = writers.begin() + 1; writer != writers.end(); ++writer)
            fallbacks << enumTitle(*writer);
        text += QStringLiteral(". Fallback: ") + fallbacks.join(QStringLiteral(" \u2192 "));
    }
    return text;
}

} // namespace tarnwick::AssistantPreference
