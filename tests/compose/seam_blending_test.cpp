// Seam blending: the pyramid step, sample columns and linear runs with fixed
// contributions, saturation, untouched rows, bands on the pool against one object, short
// frames, and a real photo whose current frame carries a brightness step at the seam.
#include "compose/seam_blending.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

#include "compose/seam_finding.h"
#include "engine/pano_stitch_data.h"
#include "pool/worker_pool.h"
#include "support/nv21_photo.h"
#include "support/test_env.h"

namespace {

// Contributions from a table instead of the seam, and a record of the sampled columns.
class FixedContributions : public DORNImageBlendingCR {
 public:
  // n is the row count handed to the base class. The tables are indexed by sample number, not by
  // column, and neither may be empty, because lookups fall back on the last entry.
  FixedContributions(int n, std::vector<float> y, std::vector<float> c)
      : DORNImageBlendingCR(n), y_(std::move(y)), c_(std::move(c)) {}
  // blendOperation reaches this override for each sample k, and it leaves its result in the base's
  // contribY, contribV and contribU. The differences and level pointers are ignored, so what lands
  // in the frame depends on the tables alone.
  void computeSubContribution(int k, int, int, short*, short*, short*, short*, short*, int row,
                              int x) override {
    // Past the end of the table the last entry repeats: {10, 2} gives 10 for sample 0 and 2 for
    // every later one.
    contribY[k] = y_[size_t(k) < y_.size() ? k : y_.size() - 1];
    contribV[k] = contribU[k] = (row & 1) ? 0.0f : c_[size_t(k) < c_.size() ? k : c_.size() - 1];
    // One row is enough, as the tests use the same seam in every row; recording more would repeat
    // the list.
    if (row == 0) columns.push_back(x);
  }
  std::vector<int> columns;

 private:
  std::vector<float> y_, c_;
};

// An NV21 frame without padding: w * h luma bytes, then V/U pairs at the same stride, one chroma
// row for two luma rows.
struct Frame {
  int w, h;
  std::vector<unsigned char> px;
  Frame(int w_, int h_, unsigned char y, unsigned char c) : w(w_), h(h_), px(size_t(w_) * h_ * 3 / 2, y) {
    std::memset(px.data() + size_t(w) * h, c, px.size() - size_t(w) * h);
  }
  unsigned char& Y(int x, int r) { return px[size_t(r) * w + x]; }
  // b is a byte position, not a pair number: even b is V and odd b is U. q counts chroma rows, so
  // luma row r uses q = r / 2.
  unsigned char& C(int b, int q) { return px[size_t(w) * h + size_t(q) * w + b]; }
};

// One straight seam with the same differences in every row. seam holds panorama columns, so the
// frame's left edge P has to be subtracted to get an image column.
struct SeamInput {
  std::vector<int> seam;
  std::vector<short> dY, dV, dU;
  SeamInput(int n, int col, short y, short v, short u) : seam(n, col), dY(n, y), dV(n, v), dU(n, u) {}
};

}  // namespace

TEST(SeamBlending, PyramidStepAveragesInsideAndCopiesTheEnds) {
  DORNImageBlendingCR b(8);
  short in[5][6] = {{4, 6, 7, 9, 10, 2}, {-3, -4, -3, -4, -3, -4}, {0, 0, 1, 1, 2, 2},
                    {100, 101, 102, 103, 104, 105}, {0, 1, 2, 3, 4, 5}};
  short out[5][3];
  // Six inputs give three outputs: entry 0 is copied (4), the middle one is (7 + 9 + 1) >> 1 = 8,
  // and the last output takes the last input (2).
  b.colorDiffLevels(out[0], out[1], out[2], out[3], out[4], 3, in[0], in[1], in[2], in[3], in[4], 6);
  EXPECT_EQ(out[0][0], 4);
  EXPECT_EQ(out[0][1], 8);
  EXPECT_EQ(out[0][2], 2);
  EXPECT_EQ(out[1][1], -3);  // (-7 + 1) >> 1 rounds halves up
  EXPECT_EQ(out[3][1], 103);
  EXPECT_EQ(out[4][1], 3);
  short one[5][1] = {{-1}, {-1}, {-1}, {-1}, {-1}};
  b.colorDiffLevels(one[0], one[1], one[2], one[3], one[4], 1, in[0], in[1], in[2], in[3], in[4], 3);
  EXPECT_EQ(one[0][0], 7);  // nOut 1: the single entry is the last input
  short none = 99;
  // With no outputs nothing may be written, so one variable can stand in for all five destinations
  // and must keep its 99.
  b.colorDiffLevels(&none, &none, &none, &none, &none, 0, in[0], in[1], in[2], in[3], in[4], 1);
  EXPECT_EQ(none, 99);
}

TEST(SeamBlending, LevelSizes) {
  DORNImageBlendingV b(1080);
  // Each level is half the one before, rounded down: 135 gives 67, 67 gives 33. The loop reads one
  // entry for each of the kBlendLevels levels.
  const int want[] = {1080, 540, 270, 135, 67, 33, 16};
  for (int L = 0; L < kBlendLevels; ++L) EXPECT_EQ(b.levelSize[L], want[L]) << L;
  DORNImageBlendingV small(20);
  // 20 rows halve to 10, 5, 2, 1 and then 0. An empty upper level is allowed and the object stays
  // valid; only a frame without rows is refused here.
  EXPECT_EQ(small.levelSize[5], 0);
  EXPECT_TRUE(small.valid());
  DORNImageBlendingV none(0);
  EXPECT_FALSE(none.valid());
}

TEST(SeamBlending, SampleColumnsAndLinearRuns) {
  struct Case { const char* name; int P, W, s; std::vector<int> columns; };
  // Samples start one column right of the seam and then move on by 4, 16 and 64 while they stay
  // inside the frame; the last column closes the list. For span6 the frame ends at 10 + 40 = 50,
  // so 45 and 49 are sampled and 49 comes again as the last column.
  const Case cases[] = {{"span100", 0, 200, 100, {101, 105, 121, 185, 199}},
                        {"span6", 10, 40, 44, {45, 49, 49}},
                        {"span2", 0, 40, 38, {39, 39}}};
  for (const Case& c : cases) {
    FixedContributions b(2, {10, 2, 2, 2, 2}, {4});
    Frame f(c.W, 2, 100, 100);
    SeamInput in(2, c.s, 0, 0, 0);
    b.blendOperation(in.seam.data(), in.dY.data(), in.dV.data(), in.dU.data(), c.P, f.px.data(), c.W);
    EXPECT_EQ(b.columns, c.columns) << c.name;
  }
  // Contributions 10 then 2 four columns later: +10, +8, +6, +4, then the last column +2.
  FixedContributions b(2, {10, 2}, {4});
  Frame f(40, 2, 100, 100);
  SeamInput in(2, 44, 0, 0, 0);  // image column 34, E - s = 6
  b.blendOperation(in.seam.data(), in.dY.data(), in.dV.data(), in.dU.data(), 10, f.px.data(), 40);
  // Entry 0 is the seam column itself, which keeps its 100; corrections begin one column to its
  // right.
  const int want[] = {100, 110, 108, 106, 104, 102};
  for (int r = 0; r < 2; ++r)
    for (int k = 0; k < 6; ++k) EXPECT_EQ(int(f.Y(34 + k, r)), want[k]) << "row " << r << " column " << 34 + k;
  for (int x = 0; x < 34; ++x) EXPECT_EQ(int(f.Y(x, 0)), 100) << x;
  // Chroma of row 0: pairs from byte 34 (the pair of column 35) get +4; row 1 is odd.
  for (int bt = 0; bt < 40; ++bt) EXPECT_EQ(int(f.C(bt, 0)), bt >= 34 ? 104 : 100) << bt;
}

TEST(SeamBlending, CorrectionsSaturateAndTruncate) {
  struct Case { const char* name; unsigned char pixel; float add; int want; };
  // The correction is cut towards zero before it is added: -0.9 becomes 0 and leaves 77, whereas
  // cutting the sum 76.1 would give 76. 250 + 9 and 3 - 5 are then clamped to 255 and 0.
  const Case cases[] = {{"high", 250, 9.7f, 255}, {"low", 3, -5.2f, 0}, {"small", 77, -0.9f, 77},
                        {"plain", 77, 2.99f, 79}};
  for (const Case& c : cases) {
    FixedContributions b(2, {c.add}, {c.add});
    Frame f(32, 2, c.pixel, c.pixel);
    SeamInput in(2, 5, 0, 0, 0);
    b.blendOperation(in.seam.data(), in.dY.data(), in.dV.data(), in.dU.data(), 0, f.px.data(), 32);
    for (int x = 6; x < 32; ++x) ASSERT_EQ(int(f.Y(x, 1)), c.want) << c.name << " column " << x;
    // Seam column 5 makes 6 the first corrected column, which is also the start of a chroma pair,
    // so luma and chroma begin at the same byte.
    for (int bt = 6; bt < 32; ++bt) ASSERT_EQ(int(f.C(bt, 0)), c.want) << c.name << " byte " << bt;
  }
}

TEST(SeamBlending, IdenticalFramesAndRowsWithoutRoomStayUnchanged) {
  const int W = 160, n = 96, P = 40;
  Frame f(W, n, 0, 0);
  for (size_t k = 0; k < f.px.size(); ++k) f.px[k] = static_cast<unsigned char>(k * 13);
  const auto before = f.px;
  SeamInput zero(n, P + 70, 0, 0, 0);
  DORNImageBlendingV b(n);
  b.blendOperationV(zero.seam.data(), zero.dY.data(), zero.dV.data(), zero.dU.data(), P, f.px.data(), W, 0, n);
  EXPECT_EQ(f.px, before);
  // Seam on the last column, or outside the frame: nothing right of it to correct.
  SeamInput edge(n, P + W - 1, 10, 5, 5);
  // Rows 3 and 4 put the seam left of the frame and beyond its right edge. Both must be skipped,
  // not clamped into the frame, or the non-zero differences would show.
  edge.seam[3] = P - 5;
  edge.seam[4] = P + W + 40;
  DORNImageBlendingV c(n);
  c.blendOperationV(edge.seam.data(), edge.dY.data(), edge.dV.data(), edge.dU.data(), P, f.px.data(), W, 0, n);
  EXPECT_EQ(f.px, before);
  // An empty band blends nothing.
  SeamInput mid(n, P + 70, 10, 5, 5);
  // The band is half open, so start 50 and end 50 hold no row even though this seam has room to
  // its right.
  c.blendOperationV(mid.seam.data(), mid.dY.data(), mid.dV.data(), mid.dU.data(), P, f.px.data(), W, 50, 50);
  EXPECT_EQ(f.px, before);
}

TEST(SeamBlending, ConstantDifferenceMovesTheWholeRightSideAlsoOnShortAndOddFrames) {
  struct Case { const char* name; int W, n; };
  const Case cases[] = {{"tall", 640, 128}, {"short20", 1000, 20}, {"oneRow", 300, 1},
                        {"odd201", 201, 6}};
  for (const Case& c : cases) {
    // The large P shows up any place where panorama and image columns are mixed: the seam lies at
    // image column 30.
    const int P = 1000, s = P + 30;
    Frame f(c.W, c.n, 100, 100);
    SeamInput in(c.n, s, 10, 4, -6);
    DORNImageBlendingV b(c.n);
    ASSERT_TRUE(b.valid()) << c.name;
    b.blendOperationV(in.seam.data(), in.dY.data(), in.dV.data(), in.dU.data(), P, f.px.data(), c.W, 0, c.n);
    for (int r = 0; r < c.n; ++r) {
      for (int x = 0; x <= 30; ++x) ASSERT_EQ(int(f.Y(x, r)), 100) << c.name;
      for (int x = 31; x < c.W; ++x) {
        // A weighted mean of tens is ten to float rounding, which truncation can drop to 9.
        ASSERT_GE(int(f.Y(x, r)), 109) << c.name << " " << x << "," << r;
        ASSERT_LE(int(f.Y(x, r)), 110) << c.name << " " << x << "," << r;
      }
    }
    if (c.n == 1) {  // no chroma row in a one-row frame: the plane holds its half row
      for (size_t k = size_t(c.W); k < f.px.size(); ++k) ASSERT_EQ(f.px[k], 100) << c.name;
    }
    // Byte 32 is the first pair wholly right of the seam; the pair before it also covers the seam
    // column. bt + 1 < W leaves out the unpaired last byte of the 201-wide frame.
    for (int bt = 30 + 2; c.n > 1 && bt + 1 < c.W; bt += 2) {
      ASSERT_NEAR(int(f.C(bt, 0)), 104, 1) << c.name << " byte " << bt;
      ASSERT_NEAR(int(f.C(bt + 1, 0)), 94, 1) << c.name << " byte " << bt + 1;
    }
  }
}

TEST(SeamBlending, FourBandsOnThePoolEqualOneObjectOverAllRows) {
  const int W = 480, n = 200, P = 64;
  Frame f(W, n, 0, 0);
  std::vector<int> seam(n);
  std::vector<short> dY(n), dV(n), dU(n);
  for (int r = 0; r < n; ++r) {
    seam[r] = P + 100 + int(40 * std::sin(r * 0.05));
    dY[r] = short((r * 7) % 61 - 30);
    dV[r] = short((r * 5) % 41 - 20);
    dU[r] = short(r % 3 == 0 ? 35 : (r * 3) % 41 - 20);  // every third row filtered out
  }
  // Pixels run from 60 to 179 and differences stay within 35, which leaves room on both sides of
  // the byte range, so clamping cannot hide a mismatch between the two results.
  for (size_t k = 0; k < f.px.size(); ++k) f.px[k] = static_cast<unsigned char>(60 + k % 120);
  auto whole = f.px;
  {
    DORNImageBlendingV b(n);
    b.blendOperationV(seam.data(), dY.data(), dV.data(), dU.data(), P, whole.data(), W, 0, n);
  }
  // Guards against an empty pass: if blending changed nothing, the banded result would match
  // trivially.
  ASSERT_NE(whole, f.px);
  // Half-open bands of 50 rows that meet without gap or overlap. The bounds are even, so the two
  // luma rows sharing a chroma row fall in the same band.
  int start[4] = {0, n / 4, n / 2, 3 * n / 4}, end[4] = {n / 4, n / 2, 3 * n / 4, n};
  auto pd = std::make_unique<_PanoStitchData>();
  for (int workers : {4, 2, 0}) {  // 2 and 0: refused posts run on this thread
    ASSERT_EQ(dornInitializeThreadListCR(pd->taskPool, workers), 0);
    // Blending works in place, so each round needs a fresh copy of the unblended frame.
    auto banded = f.px;
    dornMultithreadImageBlendingV(pd.get(), seam.data(), dY.data(), dV.data(), dU.data(), P,
                                  banded.data(), n, W, start, end);
    EXPECT_EQ(banded, whole) << workers << " workers";
    for (int i = 0; i < 100; ++i) dornQuitTaskCR(pd->taskPool, i);
  }
}

TEST(SeamBlending, PhotoStepAcrossTheSeamIsRemoved) {
  if (!ovratest::haveData("photos/Path.jpg")) GTEST_SKIP() << "no test data";
  const auto photo = ovratest::loadPhotoYcc("photos/Path.jpg");
  ASSERT_GT(photo.width, 0);
  const int Wp = 800, H = 256, W = 512, dx = Wp - W;
  const auto pano = ovratest::nv21FromYcc(photo, Wp, H);
  std::vector<unsigned char> prev(size_t(W) * H * 3 / 2), cur(prev.size());
  // Luma and chroma rows have the same stride, so one loop copies both planes. dx is 288, an even
  // number, which keeps V in front of U in the current frame.
  for (int r = 0; r < H * 3 / 2; ++r) {
    std::memcpy(&prev[size_t(r) * W], &pano[size_t(r) * Wp], W);
    std::memcpy(&cur[size_t(r) * W], &pano[size_t(r) * Wp + dx], W);
  }
  // The current frame is 12 levels darker in luma and shifted in chroma.
  for (int k = 0; k < W * H; ++k) cur[k] = static_cast<unsigned char>(std::max(0, cur[k] - 12));
  // The chroma plane starts at an even offset, so steps of two touch only the V bytes.
  for (size_t k = size_t(W) * H; k < cur.size(); k += 2) cur[k] = static_cast<unsigned char>(std::min(255, cur[k] + 6));
  const int w = W - dx;
  std::vector<int> s(H), seam(H);
  ASSERT_EQ(dornPanoramaSeamOperationV(prev.data(), cur.data(), w, H, s.data(), 0, dx, W), 0);
  std::vector<short> dY(H), dV(H), dU(H);
  const int u = W * H;
  for (int r = 0; r < H; ++r) {
    seam[r] = s[r] + dx;  // panorama columns with prev at 0, cur at dx
    // Previous minus current is the amount to add to the current frame, about +12 here because
    // that frame was darkened by 12.
    dY[r] = short(prev[r * W + dx + s[r]] - cur[r * W + s[r]]);
    if (r % 2 == 0) {
      const int c = u + (r / 2) * W;
      // Clearing the lowest bit moves to the V byte of the pair that covers the column; U is the
      // byte after it. Both frames are rounded separately.
      dV[r] = short(prev[c + ((s[r] + dx) & ~1)] - cur[c + (s[r] & ~1)]);
      dU[r] = short(prev[c + ((s[r] + dx) & ~1) + 1] - cur[c + (s[r] & ~1) + 1]);
    } else {
      // Odd rows have no chroma row of their own. The even row above was filled in the previous
      // pass of the loop.
      dV[r] = dV[r - 1];
      dU[r] = dU[r - 1];
    }
  }
  // Mean absolute luma gap one column right of the seam, where the correction starts. cur is
  // captured by reference, so the same lambda measures the frame before and after blending.
  auto stepAcross = [&]() {
    double sum = 0;
    for (int r = 0; r < H; ++r) sum += std::abs(int(prev[r * W + dx + s[r] + 1]) - int(cur[r * W + s[r] + 1]));
    return sum / H;
  };
  const double before = stepAcross();
  auto pd = std::make_unique<_PanoStitchData>();
  ASSERT_EQ(dornInitializeThreadListCR(pd->taskPool, 4), 0);
  int start[4] = {0, H / 4, H / 2, 3 * H / 4}, end[4] = {H / 4, H / 2, 3 * H / 4, H};
  dornMultithreadImageBlendingV(pd.get(), seam.data(), dY.data(), dV.data(), dU.data(), dx,
                                cur.data(), H, W, start, end);
  for (int i = 0; i < 100; ++i) dornQuitTaskCR(pd->taskPool, i);
  const double after = stepAcross();
  // Makes sure the step was there to begin with, so that the low value afterwards means something.
  EXPECT_GT(before, 10.0);
  EXPECT_LT(after, 2.0) << "before " << before;
  // Far right of the seam the frame is brought back to the previous brightness as well.
  double far = 0;
  int count = 0;
  // Averages signed differences over the 39 columns w - 40 to w - 2 of each row: texture noise
  // cancels, while a remaining brightness offset does not.
  for (int r = 0; r < H; ++r)
    for (int x = w - 40; x < w - 1; ++x, ++count)
      far += int(prev[r * W + dx + x]) - int(cur[r * W + x]);
  EXPECT_LT(std::fabs(far / count), 2.0);
}
