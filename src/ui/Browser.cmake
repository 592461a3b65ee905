# The browser page: the visible and the hidden browser, and what the capture timer sees of them, with the
# snapshot script that is injected into every frame of the visible browser.
target_sources(mossbell_ui PRIVATE
  WebbrowserFrm.h WebbrowserFrm.cpp
  BrowserPages.h BrowserPages.cpp
  BrowserView.h BrowserView.cpp
  BrowserRendering.h BrowserRendering.cpp
  BrowserScripts.qrc)
