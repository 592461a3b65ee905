// The main of every window test: a Qt application object must exist before any widget or page, with the
// program's own font so that Chinese text is measured as the program measures it.

#include "ui/MainFrm.h"

#include <QApplication>

#include <gtest/gtest.h>

int main(int argc, char** argv) {
    QApplication App(argc, argv);
    QApplication::setFont(mossbell::MossbellFont());
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
