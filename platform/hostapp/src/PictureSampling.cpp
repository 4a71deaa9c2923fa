#include "PictureSampling.h"

#include <algorithm>
#include <cmath>

#include "RowRuns.h"

namespace hostapp {

namespace {

// The Mitchell-Netravali cubic with B = C = 1/3:
//   (7|x|^3 - 12x^2 + 16/3) / 6                    for |x| < 1,
//   (-7/3|x|^3 + 12x^2 - 20|x| + 32/3) / 6         for 1 <= |x| < 2,
// and 0 beyond: the coefficients (12 - 9B - 6C, -18 + 12B + 6C, 6 - 2B) and
// (-B - 6C, 6B + 30C, -12B - 48C, 8B + 24C) at B = C = 1/3.
double Mitchell(double x) {
  const double t = std::fabs(x);
  const double x2 = x * x;
  const double t3 = t * x2;
  if (t < 1.0) return (7.0 * t3 - 12.0 * x2 + 16.0 / 3.0) / 6.0;
  if (t < 2.0) return (-(7.0 / 3.0) * t3 + 12.0 * x2 - 20.0 * t + 32.0 / 3.0) / 6.0;
  return 0.0;
}
constexpr double kSupport = 2.0;

// Weights of many output pixels along one axis, one record after another:
// record k holds the taps [first[k], first[k + 1]).
struct Records {
  std::vector<size_t> first{0};
  std::vector<SInt32> index;
  std::vector<double> weight;
  // Room for AppendRecord's count of the taps each kept tap stands for.
  std::vector<size_t> runEnds;
  void Clear() {
    first.assign(1, 0);
    index.clear();
    weight.clear();
  }
  size_t Count() const { return first.size() - 1; }
};

// Appends the record of an output pixel whose centre lies at `centre` along
// an axis of `size` picture pixels (counted in picture pixel centres: pixel
// i's centre is i), at `scale` output pixels a picture pixel.  The cubic at
// its own width when enlarging; when reducing, stretched by 1 / scale and
// its values multiplied by scale.  The picture's pixels are visited in
// order along the axis as the output sees it (`reversed` for a flipped
// axis): only positive weights are kept, none beyond what brings the sum to
// 1, and the middle tap takes what is left so that the record sums to 1.
// Pixels beyond the picture's edges are its edge pixels.  An axis shown at
// its own size with its pixels on the output's (to within a thousandth of a
// pixel: a page's positions are kept to a few hundred-thousandths of a
// point, and a composite placed back on the page lies on its pixels only to
// that) takes each pixel as it is; a picture one pixel across shows that
// pixel.  Taps of one pixel that follow each other are kept as one.
void AppendRecord(double centre, double scale, int size, bool reversed, Records& r) {
  const auto push = [&](SInt32 at, double w) {
    r.index.push_back(at);
    r.weight.push_back(w);
  };
  const double nearest = std::floor(centre + 0.5);
  const auto clampIndex = [size](double i) { return i < 0 ? SInt32(0) : i >= size ? SInt32(size - 1) : SInt32(i); };
  if (size <= 1 || (std::fabs(scale - 1.0) < 1e-9 && std::fabs(centre - nearest) < 1e-3)) {
    push(clampIndex(nearest), 1.0);
    r.first.push_back(r.index.size());
    return;
  }
  const bool shrinking = scale < 1.0;
  const double reach = shrinking ? kSupport / scale : kSupport;
  const double lo = std::ceil(centre - reach), hi = std::floor(centre + reach);
  const size_t start = r.index.size();
  double sum = 0.0;
  // Taps counted before merging, and where the middle one of them lies.
  size_t taken = 0;
  std::vector<size_t>& runEnds = r.runEnds;  // taps taken up to the end of each kept tap
  runEnds.clear();
  const auto take = [&](double i) {
    double raw = shrinking ? Mitchell((centre - i) * scale) * scale : Mitchell(centre - i);
    if (raw + sum > 1.0) raw = 1.0 - sum;
    if (!(raw > 0.0)) return;
    const SInt32 at = clampIndex(i);
    if (r.index.size() > start && r.index.back() == at) {
      r.weight.back() += raw;
      runEnds.back() = ++taken;
    } else {
      push(at, raw);
      runEnds.push_back(++taken);
    }
    sum += raw;
  };
  if (reversed) {
    for (double i = hi; i >= lo; i -= 1.0) take(i);
  } else {
    for (double i = lo; i <= hi; i += 1.0) take(i);
  }
  if (taken == 0) {
    push(clampIndex(nearest), 1.0);
  } else {
    // The middle tap of those taken, and the kept tap that holds it.
    const size_t middle = taken / 2;
    size_t kept = 0;
    while (runEnds[kept] <= middle) ++kept;
    double& w = r.weight[start + kept];
    if (sum < 1.0) w += 1.0 - sum;
    else if (sum > 1.0) w -= sum - 1.0;
  }
  r.first.push_back(r.index.size());
}

// A sum of 8-bit samples rounded to a byte: 255 from 254.5 on, else to the
// nearest, halves up.
inline UInt8 Round8(double sum) {
  if (sum >= 254.5) return 255;
  if (sum <= 0.0) return 0;
  return UInt8(SInt32(sum + 0.5));
}

Affine Inverse(const Affine& m) {
  const double det = m.a * m.d - m.b * m.c;
  return Affine{m.d / det,
                -m.b / det,
                -m.c / det,
                m.a / det,
                (m.c * m.ty - m.d * m.tx) / det,
                (m.b * m.tx - m.a * m.ty) / det};
}

// A turned or skewed picture reduced to less than this along an axis is
// first averaged over blocks of whole pixels along it, so that no more than
// 4 / kLeastTurnedScale (16) of its pixels weigh along the axis.
constexpr double kLeastTurnedScale = 0.25;

// Output rows worked at once by the two passes hold at most this many bytes
// of the across pass's results.
constexpr size_t kMostPassBytes = size_t(64) << 20;

// The two passes of a picture that is neither turned nor skewed.  Output
// columns follow picture axis P and output rows picture axis Q (P is the
// picture's across axis, or, turned by a right angle, its down axis).  The
// across pass resamples every line of Q the rows need along P into bytes;
// the down pass resamples those along Q.
void ResampleSeparable(const PicturePixels& pic, bool turned, const Affine& inv, SInt32 left, SInt32 top,
                       SInt32 right, SInt32 bottom, UInt8* out, size_t outStride, int threads) {
  const SInt32 width = right - left, height = bottom - top;
  // Along P and Q: picture position = coef * (output + 0.5) + offset.
  const double pCoef = turned ? inv.b : inv.a, pOffset = turned ? inv.ty : inv.tx;
  const double qCoef = turned ? inv.c : inv.d, qOffset = turned ? inv.tx : inv.ty;
  const int pSize = turned ? pic.height : pic.width, qSize = turned ? pic.width : pic.height;
  const size_t pStep = turned ? pic.stride : 4, qStep = turned ? 4 : pic.stride;
  Records columns, rows;
  for (SInt32 x = left; x < right; ++x)
    AppendRecord(pCoef * (x + 0.5) + pOffset - 0.5, 1.0 / std::fabs(pCoef), pSize, pCoef < 0, columns);
  for (SInt32 y = top; y < bottom; ++y)
    AppendRecord(qCoef * (y + 0.5) + qOffset - 0.5, 1.0 / std::fabs(qCoef), qSize, qCoef < 0, rows);
  const size_t lineBytes = size_t(width) * 4;
  std::vector<UInt8> lines;
  for (SInt32 chunk = 0; chunk < height;) {
    // As many output rows as the bytes allow (one at least), and the lines
    // of Q they take.
    SInt32 lo = rows.index[rows.first[size_t(chunk)]], hi = lo;
    SInt32 end = chunk;
    while (end < height) {
      SInt32 l = lo, h = hi;
      for (size_t t = rows.first[size_t(end)]; t < rows.first[size_t(end) + 1]; ++t) {
        l = std::min(l, rows.index[t]);
        h = std::max(h, rows.index[t]);
      }
      if (end > chunk && size_t(h - l + 1) * lineBytes > kMostPassBytes) break;
      lo = l;
      hi = h;
      ++end;
    }
    const SInt32 span = hi - lo + 1;
    lines.resize(size_t(span) * lineBytes);
    ForRowRuns(span, threads, [&](SInt32 first, SInt32 count) {
      for (SInt32 k = first; k < first + count; ++k) {
        const UInt8* line = pic.data + size_t(lo + k) * qStep;
        UInt8* o = &lines[size_t(k) * lineBytes];
        for (SInt32 x = 0; x < width; ++x) {
          double s0 = 0, s1 = 0, s2 = 0, s3 = 0;
          for (size_t t = columns.first[size_t(x)]; t < columns.first[size_t(x) + 1]; ++t) {
            const UInt8* p = line + size_t(columns.index[t]) * pStep;
            const double w = columns.weight[t];
            s0 += p[0] * w;
            s1 += p[1] * w;
            s2 += p[2] * w;
            s3 += p[3] * w;
          }
          o[4 * x] = Round8(s0);
          o[4 * x + 1] = Round8(s1);
          o[4 * x + 2] = Round8(s2);
          o[4 * x + 3] = Round8(s3);
        }
      }
    });
    ForRowRuns(end - chunk, threads, [&](SInt32 first, SInt32 count) {
      std::vector<double> sums(lineBytes);
      for (SInt32 y = chunk + first; y < chunk + first + count; ++y) {
        std::fill(sums.begin(), sums.end(), 0.0);
        for (size_t t = rows.first[size_t(y)]; t < rows.first[size_t(y) + 1]; ++t) {
          const UInt8* line = &lines[size_t(rows.index[t] - lo) * lineBytes];
          const double w = rows.weight[t];
          for (size_t i = 0; i < lineBytes; ++i) sums[i] += line[i] * w;
        }
        UInt8* o = out + size_t(y) * outStride;
        for (size_t i = 0; i < lineBytes; ++i) o[i] = Round8(sums[i]);
      }
    });
    chunk = end;
  }
}

// A turned or skewed picture: at each pixel, the product of the weights
// along the picture's two axes, each axis at its own scale (the length of
// a picture pixel along it in output pixels).
void ResampleTurned(const PicturePixels& whole, const Affine& inv, SInt32 left, SInt32 top, SInt32 right,
                    SInt32 bottom, UInt8* out, size_t outStride, int threads, ReducedPictures& reduced) {
  const Affine full = Inverse(inv);
  const double uScale = std::hypot(full.a, full.b), vScale = std::hypot(full.c, full.d);
  // A picture reduced to less than a quarter along an axis is first
  // averaged over blocks of whole pixels along it, to a quarter or a little
  // more.
  const auto block = [](double scale, int size) {
    if (!(scale < kLeastTurnedScale)) return 1;
    return int(std::min(std::ceil(kLeastTurnedScale / scale), double(std::max(size, 1))));
  };
  const int mu = block(uScale, whole.width), mv = block(vScale, whole.height);
  const PicturePixels pic = (mu > 1 || mv > 1) ? reduced.Reduced(whole, mu, mv, threads) : whole;
  const double su = uScale * mu, sv = vScale * mv;
  ForRowRuns(bottom - top, threads, [&](SInt32 first, SInt32 count) {
    Records u, v;
    for (SInt32 y = top + first; y < top + first + count; ++y) {
      UInt8* o = out + size_t(y - top) * outStride;
      for (SInt32 x = left; x < right; ++x, o += 4) {
        const PointD p = inv.Apply(PointD{x + 0.5, y + 0.5});
        u.Clear();
        v.Clear();
        AppendRecord(p.x / mu - 0.5, su, pic.width, false, u);
        AppendRecord(p.y / mv - 0.5, sv, pic.height, false, v);
        double s0 = 0, s1 = 0, s2 = 0, s3 = 0;
        for (size_t j = 0; j < v.index.size(); ++j) {
          const UInt8* line = pic.data + size_t(v.index[j]) * pic.stride;
          double r0 = 0, r1 = 0, r2 = 0, r3 = 0;
          for (size_t i = 0; i < u.index.size(); ++i) {
            const UInt8* q = line + size_t(u.index[i]) * 4;
            const double w = u.weight[i];
            r0 += q[0] * w;
            r1 += q[1] * w;
            r2 += q[2] * w;
            r3 += q[3] * w;
          }
          const double w = v.weight[j];
          s0 += r0 * w;
          s1 += r1 * w;
          s2 += r2 * w;
          s3 += r3 * w;
        }
        o[0] = Round8(s0);
        o[1] = Round8(s1);
        o[2] = Round8(s2);
        o[3] = Round8(s3);
      }
    }
  });
}

// Line art from the picture pixel under each pixel's centre; a grey
// picture's ink bilinearly between the four pixels around it.
void ResamplePointwise(const PicturePixels& pic, bool nearest, const Affine& inv, SInt32 left, SInt32 top,
                       SInt32 right, SInt32 bottom, UInt8* out, size_t outStride, int threads) {
  const auto at = [&](int x, int y) {
    x = std::clamp(x, 0, pic.width - 1);
    y = std::clamp(y, 0, pic.height - 1);
    return pic.data + size_t(y) * pic.stride + size_t(x) * 4;
  };
  ForRowRuns(bottom - top, threads, [&](SInt32 first, SInt32 count) {
    for (SInt32 y = top + first; y < top + first + count; ++y) {
      UInt8* o = out + size_t(y - top) * outStride;
      for (SInt32 x = left; x < right; ++x, o += 4) {
        const PointD p = inv.Apply(PointD{x + 0.5, y + 0.5});
        if (nearest) {
          const double fx = std::clamp(std::floor(p.x), -1.0, double(pic.width));
          const double fy = std::clamp(std::floor(p.y), -1.0, double(pic.height));
          const UInt8* s = at(int(fx), int(fy));
          std::copy(s, s + 4, o);
          continue;
        }
        const double u = std::clamp(p.x - 0.5, -2.0, double(pic.width) + 1);
        const double v = std::clamp(p.y - 0.5, -2.0, double(pic.height) + 1);
        const double fu = std::floor(u), fv = std::floor(v);
        const int i = int(fu), j = int(fv);
        const double wx = u - fu, wy = v - fv;
        const UInt8 *t00 = at(i, j), *t10 = at(i + 1, j), *t01 = at(i, j + 1), *t11 = at(i + 1, j + 1);
        for (int c = 0; c < 4; ++c) {
          const double s = (1 - wy) * ((1 - wx) * t00[c] + wx * t10[c]) + wy * ((1 - wx) * t01[c] + wx * t11[c]);
          o[c] = UInt8(std::clamp(s + 0.5, 0.0, 255.0));
        }
      }
    }
  });
}

}  // namespace

PicturePixels ReducedPictures::Reduced(const PicturePixels& picture, int across, int down, int threads) {
  across = std::clamp(across, 1, std::max(picture.width, 1));
  down = std::clamp(down, 1, std::max(picture.height, 1));
  const auto key = std::make_tuple(picture.data, picture.width, picture.height, across, down);
  std::unique_ptr<Made>& made = mMade[key];
  if (made == nullptr) {
    auto m = std::make_unique<Made>();
    m->width = (picture.width + across - 1) / across;
    m->height = (picture.height + down - 1) / down;
    m->bytes.resize(size_t(m->width) * size_t(m->height) * 4);
    ForRowRuns(m->height, threads, [&](SInt32 first, SInt32 count) {
      std::vector<UInt32> sums(size_t(m->width) * 4);
      for (SInt32 J = first; J < first + count; ++J) {
        std::fill(sums.begin(), sums.end(), 0u);
        const int y0 = J * down, y1 = std::min(y0 + down, picture.height);
        for (int y = y0; y < y1; ++y) {
          const UInt8* row = picture.data + size_t(y) * picture.stride;
          for (int I = 0; I < m->width; ++I) {
            UInt32* s = &sums[size_t(I) * 4];
            const int x1 = std::min((I + 1) * across, picture.width);
            for (int x = I * across; x < x1; ++x) {
              const UInt8* p = row + size_t(x) * 4;
              s[0] += p[0];
              s[1] += p[1];
              s[2] += p[2];
              s[3] += p[3];
            }
          }
        }
        UInt8* o = &m->bytes[size_t(J) * size_t(m->width) * 4];
        for (int I = 0; I < m->width; ++I) {
          const UInt32 n = UInt32(std::min(across, picture.width - I * across) * (y1 - y0));
          for (int c = 0; c < 4; ++c) o[I * 4 + c] = UInt8((sums[size_t(I) * 4 + size_t(c)] + n / 2) / n);
        }
      }
    });
    made = std::move(m);
  }
  return PicturePixels{made->bytes.data(), size_t(made->width) * 4, made->width, made->height};
}

void ResamplePicture(const PicturePixels& picture, const Affine& toPicture, PictureFilter filter, SInt32 left,
                     SInt32 top, SInt32 right, SInt32 bottom, UInt8* out, size_t outStride, int threads,
                     ReducedPictures& reduced) {
  if (right <= left || bottom <= top || picture.width < 1 || picture.height < 1) return;
  if (filter != PictureFilter::kMitchell) {
    ResamplePointwise(picture, filter == PictureFilter::kNearest, toPicture, left, top, right, bottom, out, outStride,
                      threads);
    return;
  }
  // Neither turned nor skewed when, across the whole area, the picture
  // position along one axis drifts by less than a millionth of a pixel
  // with the other output axis.
  const Affine& m = toPicture;
  const double w = right - left, h = bottom - top;
  const auto still = [](double coef, double extent) { return std::fabs(coef) * extent < 1e-6; };
  if (still(m.c, h) && still(m.b, w) && m.a != 0 && m.d != 0) {
    ResampleSeparable(picture, false, m, left, top, right, bottom, out, outStride, threads);
  } else if (still(m.a, w) && still(m.d, h) && m.b != 0 && m.c != 0) {
    ResampleSeparable(picture, true, m, left, top, right, bottom, out, outStride, threads);
  } else {
    ResampleTurned(picture, m, left, top, right, bottom, out, outStride, threads, reduced);
  }
}

}  // namespace hostapp
