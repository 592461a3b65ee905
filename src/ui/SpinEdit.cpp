#include "ui/SpinEdit.h"

#include <QLineEdit>

#include <algorithm>
#include <cstdint>

namespace mossbell {

TSpinEdit::TSpinEdit(int nMinimum, int nMaximum, int nValue, QWidget* pParent)
    : QAbstractSpinBox(pParent),
      F_nMinimum(nMinimum),
      F_nMaximum(nMaximum),
      F_nValue(std::clamp(nValue, nMinimum, nMaximum)) {
    lineEdit()->setText(QString::number(F_nValue));
    connect(lineEdit(), &QLineEdit::textEdited, this, &TSpinEdit::TextEdited);
    // Enter and leaving the field.
    connect(this, &QAbstractSpinBox::editingFinished, this, [this] { setValue(F_nValue); });
}

void TSpinEdit::setValue(int nValue) {
    const int nClamped = std::clamp(nValue, F_nMinimum, F_nMaximum);
    lineEdit()->setText(QString::number(nClamped));
    Change(nClamped);
}

void TSpinEdit::stepBy(int nSteps) {
    const std::int64_t nNext = std::int64_t{F_nValue} + nSteps;
    setValue(static_cast<int>(std::clamp<std::int64_t>(nNext, F_nMinimum, F_nMaximum)));
}

QValidator::State TSpinEdit::validate(QString& szInput, int& /*nPos*/) const {
    const bool bTypeable = std::all_of(szInput.cbegin(), szInput.cend(), [](QChar c) {
        return (c >= QLatin1Char('0') && c <= QLatin1Char('9')) || c == QLatin1Char('+') || c == QLatin1Char('-');
    });
    return bTypeable ? QValidator::Acceptable : QValidator::Invalid;
}

QAbstractSpinBox::StepEnabled TSpinEdit::stepEnabled() const {
    // A step is refused only where it would change nothing. A typed value beyond either end is brought into
    // the range by a step either way: 5000 in a field of 0..1000 goes to 1000 on Up as on Down.
    StepEnabled Enabled = StepNone;
    if (F_nValue != F_nMaximum) {
        Enabled |= StepUpEnabled;
    }
    if (F_nValue != F_nMinimum) {
        Enabled |= StepDownEnabled;
    }
    return Enabled;
}

void TSpinEdit::TextEdited(const QString& szText) {
    bool bOk = false;
    const int nTyped = szText.toInt(&bOk);
    Change(bOk ? nTyped : 0);
    update();  // the buttons follow the typed value
}

void TSpinEdit::Change(int nValue) {
    if (nValue == F_nValue) {
        return;
    }
    F_nValue = nValue;
    emit valueChanged(nValue);
}

}  // namespace mossbell
