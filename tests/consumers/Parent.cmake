# SPDX-License-Identifier: Apache-2.0
# What a parent project defines around velk as its subproject: its own
# program with strict warnings, a `docs` target and CPack configuration of its
# own, and one test. Included by the subdirectory and fetchcontent consumers
# before velk comes in, so that a subproject's CPack would overwrite the
# parent's and its `docs` clash with the parent's.
add_executable(parent_program ${CMAKE_CURRENT_LIST_DIR}/main.cpp)
target_link_libraries(parent_program PRIVATE velk::util)
target_compile_options(parent_program PRIVATE -Wall -Wextra -Wshadow -Werror)
install(TARGETS parent_program RUNTIME DESTINATION bin)

# The names a subproject must leave to its parent.
add_custom_target(docs COMMAND ${CMAKE_COMMAND} -E touch ${PROJECT_BINARY_DIR}/parent-docs.stamp)
set(CPACK_PACKAGE_NAME ${PROJECT_NAME})
set(CPACK_PACKAGE_VERSION 0.1.0)
set(CPACK_GENERATOR TGZ)
include(CPack)

enable_testing()
add_test(NAME parent_consumer_runs COMMAND parent_program)
