# The browser page over a real WebEngine; its pages, the game loader and the command service on loopback.
find_package(Qt6 6.4 REQUIRED COMPONENTS Test)

# "slow": the capture timer ticks once a second, and several tests wait for it to come round.
mossbell_add_ui_test(WebbrowserTest SOURCES WebbrowserTest.cpp LIBS mossbell_test_support Qt6::Test LABELS slow)
mossbell_add_ui_test(BrowserViewTest SOURCES BrowserViewTest.cpp LIBS mossbell_test_support Qt6::Test)
mossbell_add_ui_test(BrowserRenderingTest SOURCES BrowserRenderingTest.cpp LIBS mossbell_test_support)
