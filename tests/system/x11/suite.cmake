# The input tests inject input through the XTest extension.
target_link_libraries(${suite_target} PRIVATE X11::Xtst)
