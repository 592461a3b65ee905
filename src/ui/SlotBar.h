#pragma once

#include <QString>
#include <QWidget>

namespace mossbell {

// A slot's countdown bar: a frame, the part done filled, a short text in the middle. It changes once a
// second for every slot that is switched on, so it is drawn plainly and only when what it shows changed,
// with the rest of the window's changes of that moment: a styled progress bar would repaint itself at once
// on every value and hand its fills to a thread pool.
class TSlotBar final : public QWidget {
    Q_OBJECT
  public:
    explicit TSlotBar(QWidget* pParent = nullptr);

    void setMaximum(int nMaximum);
    // The value is held to 0..maximum.
    void Show(int nValue, const QString& szText);

    int value() const { return F_nValue; }
    int maximum() const { return F_nMaximum; }
    QString text() const { return F_szText; }

    QSize sizeHint() const override;

  protected:
    void paintEvent(QPaintEvent* pEvent) override;

  private:
    int InnerWidth() const;
    int FilledWidth(int nInnerWidth) const;

    int F_nMaximum = 100;
    int F_nValue = 0;
    QString F_szText;
};

}  // namespace mossbell
