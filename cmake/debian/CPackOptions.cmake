# SPDX-License-Identifier: Apache-2.0
# Read by cpack before it builds the packages (CPACK_PROJECT_CONFIG_FILE).
# The time stamps in the packages, of the files and of the archives, are
# SOURCE_DATE_EPOCH; a value from the environment (a distribution's build)
# wins over the release date of CHANGELOG.md. Set here, it also reaches the
# dpkg-deb of cmake/debian/FinishPackages.cmake.
if(NOT DEFINED ENV{SOURCE_DATE_EPOCH})
  set(ENV{SOURCE_DATE_EPOCH} ${CPACK_VELK_SOURCE_DATE_EPOCH})
endif()
