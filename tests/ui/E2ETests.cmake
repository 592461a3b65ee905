# The real window against the local game world, served in the same process on loopback; "slow": the whole
# program, WebEngine included, plays against the world.
mossbell_add_ui_test(WindowE2ETest SOURCES WindowE2ETest.cpp LIBS mossbell_sim_world mossbell_test_support
                     LABELS slow)
