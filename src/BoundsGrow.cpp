// SPDX-License-Identifier: Apache-2.0
// Growing boxes and bounds over arrays of points, through the kernel the
// processor runs best.
#include <velk/Bounds.hpp>

#include "kernels/BoundsKernels.hpp"

namespace velk {

BOX2D& BOX2D::growXY(const double* xy, std::size_t n) {
  double lo[2] = {minx, miny}, hi[2] = {maxx, maxy};
  detail::boundsKernel().growBox2(lo, hi, xy, n);
  minx = lo[0];
  miny = lo[1];
  maxx = hi[0];
  maxy = hi[1];
  return *this;
}

BOX3D& BOX3D::growXYZ(const double* xyz, std::size_t n) {
  double lo[3] = {minx, miny, minz}, hi[3] = {maxx, maxy, maxz};
  detail::boundsKernel().growBox3(lo, hi, xyz, n);
  minx = lo[0];
  miny = lo[1];
  minz = lo[2];
  maxx = hi[0];
  maxy = hi[1];
  maxz = hi[2];
  return *this;
}

void Bounds::growXY(const double* xy, std::size_t n) {
  // Only a 3-D bounds refuses 2-D points, and they never make it 3-D.
  if (is3d())
    return;
  double lo[2] = {m_box.minx, m_box.miny}, hi[2] = {m_box.maxx, m_box.maxy};
  detail::boundsKernel().growBounds2(lo, hi, xy, n);
  m_box.minx = lo[0];
  m_box.miny = lo[1];
  m_box.maxx = hi[0];
  m_box.maxy = hi[1];
}

void Bounds::growXYZ(const double* xyz, std::size_t n) {
  if (n == 0 || is2d())
    return;
  // The first point of an empty bounds makes it 3-D (a NaN z included), and
  // from then on every point grows the held box as BOX3D::grow does.
  if (empty()) {
    grow(xyz[0], xyz[1], xyz[2]);
    xyz += 3;
    --n;
  }
  m_box.growXYZ(xyz, n);
}

} // namespace velk
