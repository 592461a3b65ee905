# The real window against the local game world, served in the same process on loopback; "slow": the whole
# program, WebEngine included, plays against the world.
mossbell_add_ui_test(WindowE2ETest SOURCES WindowE2ETest.cpp LIBS mossbell_sim_world mossbell_test_support
                     LABELS slow)
# The status page of the command-line runner, played against the local world, in a real browser page.
find_package(Qt6 6.4 REQUIRED COMPONENTS WebEngineWidgets)
mossbell_add_ui_test(RemotePageTest SOURCES RemotePageTest.cpp LIBS mossbell_test_support Qt6::WebEngineWidgets
                     LABELS e2e)
target_compile_definitions(RemotePageTest PRIVATE MOSSBELL_CLI="$<TARGET_FILE:mossbell-cli>"
                                                  MOSSBELL_SIM="$<TARGET_FILE:mossbell-sim>")
add_dependencies(RemotePageTest mossbell-cli mossbell-sim)
