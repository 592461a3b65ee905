# The browser page over a real WebEngine; its pages, the game loader and the command service on loopback.
find_package(Qt6 6.4 REQUIRED COMPONENTS Test)

mossbell_add_ui_test(WebbrowserTest SOURCES WebbrowserTest.cpp LIBS mossbell_test_support Qt6::Test)
