#pragma once

// What the window tests read besides the core tests' common headers: the widgets most of them touch and the
// browser page. Parsed once, as the precompiled header of the window tests (tests/ui/CMakeLists.txt).

#include "support/TestHeaders.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QString>
#include <QTimer>
#include <QToolButton>
#include <QUrl>
#include <QWebEnginePage>
#include <QWebEngineView>
#include <QWidget>
