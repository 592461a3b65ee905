#include "ui/BrowserRendering.h"

#include <QOffscreenSurface>
#include <QOpenGLContext>
#include <QOpenGLFunctions>
#include <QQuickWindow>
#include <QSGRendererInterface>
#include <QtGlobal>

#include <array>

namespace mossbell {

namespace {

// The renderer's name as the platform's OpenGL gives it; empty when there is no OpenGL at all.
QByteArray OpenGLRenderer() {
    QOffscreenSurface Surface;
    Surface.create();
    QOpenGLContext Context;
    if (!Surface.isValid() || !Context.create() || !Context.makeCurrent(&Surface)) {
        return {};
    }
    const auto* pName = reinterpret_cast<const char*>(Context.functions()->glGetString(GL_RENDERER));
    QByteArray Renderer = pName != nullptr ? QByteArray(pName) : QByteArray();
    Context.doneCurrent();
    return Renderer;
}

}  // namespace

bool IsSoftwareRenderer(const QByteArray& Renderer) {
    // Mesa's CPU renderers and the Windows and macOS fallbacks, by the names they give themselves.
    constexpr std::array<const char*, 5> kSoftware = {"llvmpipe", "softpipe", "swrast", "Software Rasterizer",
                                                      "SwiftShader"};
    for (const char* szName : kSoftware) {
        if (Renderer.contains(szName)) {
            return true;
        }
    }
    return Renderer.isEmpty();
}

bool ChooseBrowserRendering() {
    if (!qEnvironmentVariableIsEmpty("QT_QUICK_BACKEND") || !IsSoftwareRenderer(OpenGLRenderer())) {
        return false;
    }
    QQuickWindow::setGraphicsApi(QSGRendererInterface::Software);
    return true;
}

}  // namespace mossbell
