#pragma once

// One source tag of a brief line as a small label:
//   flow->addWidget(new SourceTagChip(QStringLiteral("calendar"), parent));

#include <QString>
#include <QWidget>

namespace tarnwick {

// A tag drawn as a rounded chip in the caption 2 font and the secondary
// colour, at most two lines. It is not a control: clicks do nothing and it
// takes no focus; the reader learns what it means from its tool tip.
// Main thread.
class SourceTagChip final : public QWidget {
    Q_OBJECT
public:
    static constexpr int horizontalInset = 6;
    static constexpr int verticalInset = 2;
    static constexpr double cornerRadius = 6;
    static constexpr int maximumLines = 2;

    explicit SourceTagChip(const QString& tag, QWidget* parent = nullptr);

    // "suggestion" reads "Suggested", "inference" "Generated · verify";
    // any other tag as written.
    static QString text(const QString& tag);
    static QString help(const QString& tag);
    // Names the tag as written, not the wording shown.
    static QString accessibleLabel(const QString& tag);

    const QString& tag() const { return m_tag; }

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString m_tag;
};

} // namespace tarnwick
