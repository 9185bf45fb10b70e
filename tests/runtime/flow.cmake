vela_test(NAME flow_queue_test SOURCES flow_queue_test.cc LABELS threads)
vela_test(NAME flow_stress_test SOURCES flow_stress_test.cc LABELS threads)
vela_test(NAME flow_graph_test SOURCES flow_graph_test.cc LABELS threads)
vela_test(NAME flow_graph_stress_test SOURCES flow_graph_stress_test.cc LABELS threads)
