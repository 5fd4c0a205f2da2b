#pragma once

#include "MeetingDetailViews/StyledText.h"

#include <QTextBrowser>

namespace tarnwick {

class DescriptionDocument;

// A rendered description in the details: selectable text that grows to fit
// its width, optionally cut to a number of lines. It opens nothing itself
// and loads no resources; clicked links are announced for the caller's
// safety check.
class DescriptionView : public QTextBrowser {
    Q_OBJECT
public:
    explicit DescriptionView(const StyledText& text, QWidget* parent = nullptr);

    // None: every line shows.
    void setLineLimit(std::optional<int> lines);
    std::optional<int> lineLimit() const { return m_lineLimit; }
    // The lines the text takes at the current width.
    int lineCount() const;

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void resizeEvent(QResizeEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;

private:
    int heightAt(int width) const;

    DescriptionDocument* m_document;
    std::optional<int> m_lineLimit;
};

} // namespace tarnwick
