#pragma once

#include <QString>
#include <QWidget>

#include "BriefViews/BriefFade.h"

class QLabel;

namespace tarnwick {

// A status message in the font it is given. The first message fades in over
// 0.16 s once shown; later ones cross-fade from the one before. Under reduce
// motion every message appears at full opacity at once. A message wider than
// the view ends in an ellipsis, the whole of it in the tooltip and the
// accessible name, unless it is selectable: then it wraps onto as many lines
// as it needs, so that copying it copies all of it. It never widens the panel
// it is in.
class BriefFeedbackText final : public QWidget {
    Q_OBJECT

public:
    explicit BriefFeedbackText(const QString& message = {}, QWidget* parent = nullptr);

    const QString& message() const { return m_message; }
    void setMessage(const QString& message);
    void setReduceMotion(bool on);

    // Whether the text has been revealed; stays true for the life of the view.
    bool revealed() const { return m_revealed; }
    // The opacity the message is drawn at now.
    double messageOpacity() const;

    // The message can be selected and copied with the mouse or keyboard: it
    // is then drawn, wrapped, by a selectable label over the view, which
    // fades with it.
    void setSelectable(bool on);
    QLabel* selectableText() const { return m_label; }

    // The message as drawn at the view's width.
    QString shownText() const { return shownText(m_message); }

    QSize sizeHint() const override;
    bool hasHeightForWidth() const override;
    int heightForWidth(int width) const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void reveal();
    QString shownText(const QString& message) const;
    // The whole message as tooltip while it is cut short; the selectable
    // label's text.
    void followElision();
    void syncLabel();

    QString m_message;
    QString m_previous;
    bool m_reduceMotion = false;
    bool m_revealed = false;
    BriefFade m_fade{*this};
    QLabel* m_label = nullptr; // owned by this view
};

} // namespace tarnwick
