// Which OpenGL renderers only emulate a graphics processor, and who decides how the browser's view draws.

#include "ui/BrowserRendering.h"

#include <QQuickWindow>

#include <gtest/gtest.h>

#include <cstdlib>

namespace mossbell {
namespace {

// Neither test opens a window: one feeds renderer names to IsSoftwareRenderer, the other sets an
// environment variable and checks that ChooseBrowserRendering declines and leaves Qt's graphics
// API as it was.
TEST(BrowserRenderingTest, CpuRenderersAreKnownByTheirNames) {
    // The AMD name contains "LLVM 15.0.6" just as the llvmpipe one does, yet is hardware, so a
    // match on "LLVM" alone would fail here.
    const struct {
        const char* szRenderer;
        bool bSoftware;
    } Cases[] = {
        {"llvmpipe (LLVM 15.0.6, 256 bits)", true},
        {"softpipe", true},
        {"Software Rasterizer", true},
        {"Google SwiftShader", true},
        {"", true},  // no OpenGL at all
        {"Mesa Intel(R) UHD Graphics 620 (KBL GT2)", false},
        {"AMD Radeon RX 580 Series (polaris10, LLVM 15.0.6, DRM 3.49, 6.1.0-13-amd64)", false},
        {"NVIDIA GeForce GTX 1060 6GB/PCIe/SSE2", false},
        {"virgl (Mesa)", false},
    };
    for (const auto& Case : Cases) {
        EXPECT_EQ(IsSoftwareRenderer(Case.szRenderer), Case.bSoftware) << Case.szRenderer;
    }
}

TEST(BrowserRenderingTest, ARendererTheUserChoseIsLeftAlone) {
    ::setenv("QT_QUICK_BACKEND", "opengl", 1);
    // The setting is static, shared by the whole process, so it is compared with its earlier
    // value.
    const QSGRendererInterface::GraphicsApi Before = QQuickWindow::graphicsApi();
    EXPECT_FALSE(ChooseBrowserRendering());
    EXPECT_EQ(QQuickWindow::graphicsApi(), Before);
    ::unsetenv("QT_QUICK_BACKEND");
}

}  // namespace
}  // namespace mossbell
