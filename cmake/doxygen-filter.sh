#!/bin/sh
# SPDX-License-Identifier: Apache-2.0
# Doxygen input filter: the headers document each declaration with plain //
# comments just above it; Doxygen reads those as /// comments. Section
# banners are dropped.
sed -e '/^\/\/ =\{10,\}/d' -e 's|^\( *\)//\( \|$\)|\1///\2|' "$1"
