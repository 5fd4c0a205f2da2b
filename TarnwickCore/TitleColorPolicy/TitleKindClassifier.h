#pragma once

#include "DomainModel/TitleColorKind.h"
#include "Support/Enum.h"
#include "Support/Result.h"

#include <QString>

#include <qcoro/qcorotask.h>

namespace tarnwick {

enum class TitleClassificationError { unavailable, failed };

template <>
struct EnumTraits<TitleClassificationError> {
    static constexpr std::array entries{
        EnumEntry<TitleClassificationError>{TitleClassificationError::unavailable, "unavailable",
            "The on-device model is not available on this computer. Meetings keep their built-in colours."},
        EnumEntry<TitleClassificationError>{TitleClassificationError::failed, "failed",
            "The on-device model could not classify this title. The meeting keeps its built-in colour."},
    };
};

using TitleClassification = Result<TitleColorKind, TitleClassificationError>;

// The on-device model's answer to "which kind of meeting does this title
// name?". Lives on the main thread; a call may suspend for as long as the
// model needs.
class TitleKindClassifier {
public:
    virtual ~TitleKindClassifier() = default;
    virtual bool isAvailable() const = 0;
    virtual QCoro::Task<TitleClassification> classify(QString titleKey) = 0;
};

} // namespace tarnwick
