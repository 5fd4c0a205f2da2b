#pragma once

#include <QString>
#include <QWidget>

#include "BriefViews/BriefFade.h"

class QLabel;

namespace tarnwick {

// A one-line status message in the font it is given. The first message fades
// in over 0.16 s once shown; later ones cross-fade from the one before. Under
// reduce motion every message appears at full opacity at once.
class BriefFeedbackText final : public QWidget {
    Q_OBJECT

public:
    explicit BriefFeedbackText(const QString& message = {}, QWidget* parent = nullptr);

    const QString& message() const { return m_message; }
    void setMessage(const QString& message);
    void setReduceMotion(bool on);
    // The message can be selected and copied with the mouse or keyboard: it
    // is then drawn by a selectable label over the view, which fades with it.
    void setSelectable(bool on);
    QLabel* selectableText() const { return m_label; }

    // Whether the text has been revealed; stays true for the life of the view.
    bool revealed() const { return m_revealed; }
    // The opacity the message is drawn at now.
    double messageOpacity() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void reveal();
    void syncLabel();

    QString m_message;
    QString m_previous;
    bool m_reduceMotion = false;
    bool m_revealed = false;
    BriefFade m_fade{*this};
    QLabel* m_label = nullptr; // owned by this view
};

} // namespace tarnwick
