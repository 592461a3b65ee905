#pragma once

#include <QAbstractSpinBox>
#include <QString>
#include <QValidator>

namespace mossbell {

// A numeric field with up and down buttons. While the user types, its value is the typed text read as an
// integer (0 when it is none), not yet brought into the range, and readers see that value at once. The
// buttons (held down, they repeat at the style's rate, 150 ms in the stock styles), the arrow keys, Enter and
// leaving the field bring it into the range; so does setValue.
class TSpinEdit final : public QAbstractSpinBox {
    Q_OBJECT
  public:
    TSpinEdit(int nMinimum, int nMaximum, int nValue, QWidget* pParent = nullptr);

    int value() const { return F_nValue; }
    void setValue(int nValue);
    int minimum() const { return F_nMinimum; }
    int maximum() const { return F_nMaximum; }

    void stepBy(int nSteps) override;
    // Only digits and signs can be typed.
    QValidator::State validate(QString& szInput, int& nPos) const override;

  signals:
    // Every change of the value, typing included.
    void valueChanged(int nValue);

  protected:
    StepEnabled stepEnabled() const override;

  private:
    void TextEdited(const QString& szText);
    void Change(int nValue);

    const int F_nMinimum;
    const int F_nMaximum;
    int F_nValue;
};

}  // namespace mossbell
