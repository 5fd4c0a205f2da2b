#pragma once

#include "TitleColorPolicy/TitleKindClassifier.h"

namespace tarnwick {

// No on-device model ships for this desktop: it says so and every call fails,
// so titles keep the colours of the built-in table.
class NativeTitleKindClassifier final : public TitleKindClassifier {
public:
    bool isAvailable() const override { return false; }
    QCoro::Task<TitleClassification> classify(QString titleKey) override;
};

} // namespace tarnwick
