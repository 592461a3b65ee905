/*
 * Draws a bar from a maximum, a value and a text kept in the widget. The setters only store these
 * and request a repaint, and paintEvent turns them into pixels later. Show and paintEvent both
 * measure through FilledWidth, so the test for a visible change agrees with what is drawn.
 */
#include "ui/SlotBar.h"

#include <QPaintEvent>
#include <QPainter>
#include <QPalette>

#include <algorithm>

namespace mossbell {

TSlotBar::TSlotBar(QWidget* pParent) : QWidget(pParent) {
    // Qt does not clear the background under this attribute, so paintEvent has to cover the whole
    // rectangle itself.
    setAttribute(Qt::WA_OpaquePaintEvent);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

void TSlotBar::setMaximum(int nMaximum) {
    // FilledWidth divides by the maximum, so it stays at least 1.
    nMaximum = std::max(nMaximum, 1);
    if (nMaximum == F_nMaximum) {
        return;
    }
    F_nMaximum = nMaximum;
    F_nValue = std::min(F_nValue, F_nMaximum);
    update();
}

void TSlotBar::Show(int nValue, const QString& szText) {
    nValue = std::clamp(nValue, 0, F_nMaximum);
    // Measured before F_nValue is overwritten, for the comparison below.
    const int nFilledBefore = FilledWidth(InnerWidth());
    const bool bTextChanged = szText != F_szText;
    F_nValue = nValue;
    F_szText = szText;
    // A count that moves the fill by less than a pixel, under the same text, shows nothing new.
    if (bTextChanged || FilledWidth(InnerWidth()) != nFilledBefore) {
        update();
    }
}

QSize TSlotBar::sizeHint() const {
    return {100, fontMetrics().height() + 2};
}

int TSlotBar::InnerWidth() const {
    return std::max(width() - 2, 0);
}

int TSlotBar::FilledWidth(int nInnerWidth) const {
    // The product is taken in 64 bits so that large counts cannot overflow; the division rounds
    // down: 98 pixels at 1 of 3 give 32.
    return static_cast<int>(static_cast<long long>(nInnerWidth) * F_nValue / F_nMaximum);
}

void TSlotBar::paintEvent(QPaintEvent*) {
    QPainter Painter(this);
    const QPalette& Colours = palette();
    const QRect Outer = rect();
    Painter.setPen(Colours.color(QPalette::Mid));
    Painter.setBrush(Colours.brush(QPalette::Base));
    Painter.drawRect(Outer.adjusted(0, 0, -1, -1));

    const QRect Inner = Outer.adjusted(1, 1, -1, -1);
    QRect Filled = Inner;
    Filled.setWidth(FilledWidth(Inner.width()));
    if (!Filled.isEmpty()) {
        Painter.fillRect(Filled, Colours.brush(QPalette::Highlight));
    }
    if (F_szText.isEmpty()) {
        return;
    }
    // The text reads in the highlight's own colour where it lies over the filled part.
    Painter.setClipRect(Inner.adjusted(Filled.width(), 0, 0, 0));
    Painter.setPen(Colours.color(QPalette::Text));
    Painter.drawText(Inner, Qt::AlignCenter, F_szText);
    if (!Filled.isEmpty()) {
        Painter.setClipRect(Filled);
        Painter.setPen(Colours.color(QPalette::HighlightedText));
        Painter.drawText(Inner, Qt::AlignCenter, F_szText);
    }
}

}  // namespace mossbell
