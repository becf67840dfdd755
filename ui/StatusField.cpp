/*
 * Draws a status bar field's text and keeps the field's size and tooltip in step with that text.
 * Show and a font change lay the text out once through Measure, which asks the bar for a new
 * layout only when the text's width changes. paintEvent reuses that layout, or elides the text
 * when the field is too narrow for it. UpdateTip runs after each change that can cut the text or
 * make it whole again.
 */
#include "StatusField.h"

#include <QEvent>
#include <QPainter>
#include <QTransform>

#include <algorithm>
#include <cmath>

namespace vemor {

namespace {
constexpr auto Alignment = Qt::AlignLeft | Qt::AlignVCenter;
}

StatusField::StatusField(QStatusBar* bar, Place place) : QWidget(bar) {
    laid_.setTextFormat(Qt::PlainText); // a port's name is no markup
    if (place == Place::Message) {
        bar->addWidget(this, 1);
    } else {
        bar->addPermanentWidget(this);
    }
    setVisible(false);
}

void StatusField::Show(const QString& text) {
    if (text != text_) {
        text_ = text;
        Measure();
        // Screen readers read the field by its name.
        setAccessibleName(text_);
        UpdateTip();
        update();
    }
    // Runs even when the text is unchanged, so an empty text always hides the field and any other
    // text shows it.
    setVisible(!text_.isEmpty());
}

void StatusField::SetTip(const QString& tip) {
    if (tip != tip_) {
        tip_ = tip;
        UpdateTip();
    }
}

QSize StatusField::sizeHint() const {
    const QMargins m = contentsMargins();
    return {textWidth_ + m.left() + m.right(), fontMetrics().height() + m.top() + m.bottom()};
}

QSize StatusField::minimumSizeHint() const {
    // Room for a word and the dots: the bar shares out the rest.
    const QSize natural = sizeHint();
    const int dots = fontMetrics().horizontalAdvance(QStringLiteral("Xxxxx..."));
    // Example: a 300-pixel text with 60-pixel dots asks for 60 plus the margins, while a 40-pixel
    // text asks for only 40.
    return {natural.width() - textWidth_ + std::min(textWidth_, dots), natural.height()};
}

void StatusField::paintEvent(QPaintEvent*) {
    QPainter p(this);
    const QRect r = contentsRect();
    p.setPen(palette().color(foregroundRole()));
    if (Cut()) {
        p.drawText(r, static_cast<int>(Alignment),
                   fontMetrics().elidedText(text_, Qt::ElideRight, r.width()));
        return;
    }
    // Centred on the line as drawText would place it.
    p.drawStaticText(r.left(), r.top() + (r.height() - fontMetrics().height()) / 2, laid_);
}

void StatusField::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    UpdateTip();
}

void StatusField::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    if (event->type() == QEvent::FontChange) {
        Measure();
        UpdateTip();
    }
}

void StatusField::Measure() {
    laid_.setText(text_);
    laid_.prepare(QTransform(), font());
    // Rounded up so the hinted width holds every pixel the text covers.
    const auto width = static_cast<int>(std::ceil(laid_.size().width()));
    if (width != textWidth_) {
        textWidth_ = width;
        updateGeometry();
    }
}

void StatusField::UpdateTip() {
    QString tip = tip_;
    if (Cut()) {
        // A cut text leads the tooltip so its hidden end can be read, and the set tip follows on a
        // new line.
        tip = tip.isEmpty() ? text_ : text_ + QLatin1Char('\n') + tip;
    }
    // Every resize calls this, and the check leaves an unchanged tooltip alone.
    if (tip != toolTip()) {
        setToolTip(tip);
    }
}

} // namespace vemor
