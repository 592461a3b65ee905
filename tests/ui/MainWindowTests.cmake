# The main window and its pages, with real widgets; runs go to a recording server on loopback.
find_package(Qt6 6.4 REQUIRED COMPONENTS Test)

mossbell_add_ui_test(MainFrmTest SOURCES MainFrmTest.cpp LIBS mossbell_test_support Qt6::Test)
mossbell_add_ui_test(SettingFrmTest SOURCES SettingFrmTest.cpp LIBS mossbell_test_support Qt6::Test)
mossbell_add_ui_test(LogFrmTest SOURCES LogFrmTest.cpp LIBS mossbell_test_support)
mossbell_add_ui_test(InventoryPanelTest SOURCES InventoryPanelTest.cpp)
mossbell_add_ui_test(StatusPanelTest SOURCES StatusPanelTest.cpp LIBS Qt6::Test)
mossbell_add_ui_test(SlotBarTest SOURCES SlotBarTest.cpp)
mossbell_add_ui_test(HelpFrmTest SOURCES HelpFrmTest.cpp)
mossbell_add_ui_test(MineMapFrmTest SOURCES MineMapFrmTest.cpp LIBS mossbell_test_support Qt6::Test)
mossbell_add_ui_test(RecordsFrmTest SOURCES RecordsFrmTest.cpp LIBS mossbell_test_support Qt6::Test)
# The profile a window runs on: its places and lock, its title, its browser's own storage.
mossbell_add_ui_test(WindowProfileTest SOURCES WindowProfileTest.cpp LIBS mossbell_test_support)
