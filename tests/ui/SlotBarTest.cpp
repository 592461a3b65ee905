// The countdown bar: what it draws, and that it is drawn again only when that changes.

#include "ui/SlotBar.h"

#include <QApplication>
#include <QEvent>
#include <QImage>
#include <QPalette>

#include <gtest/gtest.h>

namespace mossbell {
namespace {

// These tests drive a TSlotBar through real Qt painting. The first installs a filter that counts
// paint events, then for each table row resets the count, calls Show and runs the event loop, so
// each row starts from the value and text the previous row left. The second renders the bar to an
// image and compares single pixels with its palette.
class TPaintCounter final : public QObject {
  public:
    int nPaints = 0;

  protected:
    bool eventFilter(QObject*, QEvent* pEvent) override {
        if (pEvent->type() == QEvent::Paint) {
            ++nPaints;
        }
        // Returning false lets the event go on to the bar, so counting does not stop the painting.
        return false;
    }
};

TEST(SlotBarTest, DrawsAgainOnlyWhenWhatItShowsChanges) {
    TSlotBar Bar;
    Bar.setMaximum(1000);
    Bar.setFixedSize(102, 14);  // 100 pixels inside the frame: ten counts to a pixel
    Bar.show();
    QApplication::processEvents();
    TPaintCounter Paints;
    // Installed only after the first showing was processed, which keeps those paints out of the
    // count.
    Bar.installEventFilter(&Paints);

    const struct {
        const char* szWhat;
        int nValue;
        const char* szText;
        int nPaints;
    } cases[] = {
        {"new text", 0, "1000 秒", 1},
        {"the fill moves less than a pixel", 5, "1000 秒", 0},
        {"the fill moves a pixel", 10, "1000 秒", 1},
        {"the same again", 10, "1000 秒", 0},
        {"only the text", 10, "990 秒", 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.szWhat);
        Paints.nPaints = 0;
        Bar.Show(c.nValue, QString::fromUtf8(c.szText));
        QApplication::processEvents();
        EXPECT_EQ(Paints.nPaints, c.nPaints);
        EXPECT_EQ(Bar.value(), c.nValue);
        EXPECT_EQ(Bar.text(), QString::fromUtf8(c.szText));
    }

    Bar.Show(5000, "");
    EXPECT_EQ(Bar.value(), 1000);
    Bar.Show(-3, "");
    EXPECT_EQ(Bar.value(), 0);
}

TEST(SlotBarTest, FillsThePartDoneInTheHighlightColour) {
    TSlotBar Bar;
    Bar.setMaximum(30);
    Bar.setFixedSize(62, 14);
    Bar.Show(10, QString());  // a third done
    const QImage Image = Bar.grab().toImage();
    const QPalette& Colours = Bar.palette();
    // A one-pixel frame leaves 60 pixels inside; 10 of 30 fills 20, so x 5 is filled and x 30 is
    // not.
    EXPECT_EQ(Image.pixel(5, 7), Colours.color(QPalette::Highlight).rgb());
    EXPECT_EQ(Image.pixel(30, 7), Colours.color(QPalette::Base).rgb());
    EXPECT_EQ(Image.pixel(0, 7), Colours.color(QPalette::Mid).rgb());  // the frame
}

}  // namespace
}  // namespace mossbell
