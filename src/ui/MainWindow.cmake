# The main window and its pages (all but the browser page).
target_sources(mossbell_ui PRIVATE
  MainFrm.h MainFrm.cpp
  MainWindowSide.h MainWindowSide.cpp
  SessionRecovery.h SessionRecovery.cpp
  WindowTray.h WindowTray.cpp
  NoticeBanner.h NoticeBanner.cpp
  StatusPanel.h StatusPanel.cpp
  SlotBar.h SlotBar.cpp
  InventoryPanel.h InventoryPanel.cpp
  LogFrm.h LogFrm.cpp
  SettingFrm.h SettingFrm.cpp
  SpinEdit.h SpinEdit.cpp
  HelpFrm.h HelpFrm.cpp
  MineMapFrm.h MineMapFrm.cpp
  RecordsFrm.h RecordsFrm.cpp
  resources/mossbell.qrc)
