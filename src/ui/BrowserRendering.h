#pragma once

#include <QByteArray>

namespace mossbell {

// Whether an OpenGL renderer, as it names itself, emulates the graphics processor on the CPU.
bool IsSoftwareRenderer(const QByteArray& Renderer);

// How the browser's view draws. Through OpenGL it makes the whole window compose through OpenGL; where
// OpenGL is only emulated on the CPU (no graphics processor, a virtual display), each repaint of the window
// (the countdown bars, every second) then costs more than everything else the window does. There the view
// draws with Qt Quick's software renderer instead, and the window stays with plain raster painting.
//
// To be called once the application object exists and before the first browser view is made. A renderer
// the user chose (QT_QUICK_BACKEND) is left alone. Returns whether the software renderer was chosen.
bool ChooseBrowserRendering();

}  // namespace mossbell
