// PDF documents of the Core Graphics stand-in: poppler reads them, and a
// page is rendered through cairo into an image that is drawn into the
// context like any other image.
#include <cairo.h>
#include <poppler.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <vector>

#include "CoreGraphicsInternal.h"

// Opens PDF data through poppler, hands out its pages by number and draws them as bitmaps. A
// document owns the bytes, the poppler document that reads them and one slot per page. A page
// reference is the address of such a slot, filled on first request, so it is valid only while the
// document lives. Drawing needs nothing but a filled slot and leaves no bitmap behind.
// CountPDFPages works apart from all this and opens a document only for the count.
struct CGPDFPage {
  PopplerPage* page = nullptr;
};

struct CGPDFDocument {
  std::atomic<SInt32> refs{1};
  // data points into this vector without a copy, so it must not change while the document is open.
  std::vector<UInt8> bytes;
  GBytes* data = nullptr;
  PopplerDocument* document = nullptr;
  // Sized once at creation; growing it later would move the slots and break page references
  // already handed out.
  std::vector<CGPDFPage> pages;
};

namespace {

constexpr size_t kMaxPDFBytes = size_t(512) * 1024 * 1024;

PopplerDocument* OpenDocument(GBytes* data) {
  GError* error = nullptr;
  PopplerDocument* document = poppler_document_new_from_bytes(data, nullptr, &error);
  // Poppler's error object belongs to the caller; failure is passed on only as a null document.
  if (error) g_error_free(error);
  return document;
}

}  // namespace

namespace tbcg {

size_t CountPDFPages(const std::vector<UInt8>& pdf) {
  if (pdf.empty()) return 0;
  GBytes* data = g_bytes_new(pdf.data(), pdf.size());
  PopplerDocument* document = OpenDocument(data);
  size_t pages = 0;
  if (document) {
    pages = size_t(std::max(poppler_document_get_n_pages(document), 0));
    g_object_unref(document);
  }
  g_bytes_unref(data);
  return pages;
}

}  // namespace tbcg

CGPDFDocumentRef CGPDFDocumentCreateWithProvider(CGDataProviderRef provider) {
  if (provider == nullptr) return nullptr;
  bool complete = true;
  std::vector<UInt8> bytes = tbcg::ProviderBytes(provider, kMaxPDFBytes, &complete);
  if (!complete || bytes.empty()) return nullptr;
  auto* doc = new CGPDFDocument;
  doc->bytes = std::move(bytes);
  // Wraps the bytes without copying, so they must already be in their final place in doc.
  doc->data = g_bytes_new_static(doc->bytes.data(), doc->bytes.size());
  doc->document = OpenDocument(doc->data);
  if (doc->document == nullptr) {
    g_bytes_unref(doc->data);
    delete doc;
    return nullptr;
  }
  const int n = std::max(poppler_document_get_n_pages(doc->document), 0);
  doc->pages.resize(size_t(n));
  return doc;
}

CGPDFDocumentRef CGPDFDocumentRetain(CGPDFDocumentRef document) {
  if (document) ++document->refs;
  return document;
}

void CGPDFDocumentRelease(CGPDFDocumentRef document) {
  // Only the last release goes on; it frees pages, document and GBytes before the bytes they rest
  // on.
  if (document == nullptr || --document->refs != 0) return;
  for (CGPDFPage& p : document->pages)
    if (p.page) g_object_unref(p.page);
  g_object_unref(document->document);
  g_bytes_unref(document->data);
  delete document;
}

size_t CGPDFDocumentGetNumberOfPages(CGPDFDocumentRef document) {
  return document ? document->pages.size() : 0;
}

CGPDFPageRef CGPDFDocumentGetPage(CGPDFDocumentRef document, size_t pageNumber) {
  if (document == nullptr || pageNumber < 1 || pageNumber > document->pages.size()) return nullptr;
  CGPDFPage& p = document->pages[pageNumber - 1];
  // Callers count pages from 1, poppler from 0: page 1 is slot 0. A page that fails to load leaves
  // its slot null and is tried again next time.
  if (p.page == nullptr) p.page = poppler_document_get_page(document->document, int(pageNumber - 1));
  return p.page ? &p : nullptr;
}

// The box asked for is ignored: the answer is the page size, placed at the origin.
CGRect CGPDFPageGetBoxRect(CGPDFPageRef page, CGPDFBox) {
  if (page == nullptr || page->page == nullptr) return CGRectMake(0, 0, 0, 0);
  double w = 0, h = 0;
  poppler_page_get_size(page->page, &w, &h);
  return CGRectMake(0, 0, w, h);
}

void CGContextDrawPDFPage(CGContextRef context, CGPDFPageRef page) {
  if (context == nullptr || page == nullptr || page->page == nullptr) return;
  double w = 0, h = 0;
  poppler_page_get_size(page->page, &w, &h);
  // The negated comparisons also turn away NaN.
  if (!(w > 0) || !(h > 0) || w > 30000 || h > 30000) return;
  // Rounded up to keep partial edges: 595.3 by 841.9 becomes 596 by 842, and the shift below is
  // 0.1.
  const int pw = int(std::ceil(w));
  const int ph = int(std::ceil(h));
  cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, pw, ph);
  if (cairo_surface_status(surface) != CAIRO_STATUS_SUCCESS) {
    cairo_surface_destroy(surface);
    return;
  }
  cairo_t* cr = cairo_create(surface);
  // The page's bottom edge on the image's bottom row, as a page drawn at
  // the context's origin lies.
  cairo_translate(cr, 0, double(ph) - h);
  poppler_page_render(page->page, cr);
  cairo_destroy(cr);
  // Cairo must finish pending drawing before its pixels are read directly.
  cairo_surface_flush(surface);
  const int stride = cairo_image_surface_get_stride(surface);
  const unsigned char* pixels = cairo_image_surface_get_data(surface);
  // Cairo's ARGB32 words are premultiplied, native order: on this
  // little-endian system the bytes are B, G, R, A.
  std::vector<UInt8> copy(pixels, pixels + size_t(stride) * size_t(ph));
  // pixels is dead from here on; only the copy and the stride are still used.
  cairo_surface_destroy(surface);
  CGDataProviderRef provider = CGDataProviderCreateWithData(nullptr, copy.data(), copy.size(), nullptr);
  CGColorSpaceRef space = CGColorSpaceCreateDeviceRGB();
  CGImageRef image = CGImageCreate(size_t(pw), size_t(ph), 8, 32, size_t(stride), space,
                                   kCGImageAlphaPremultipliedFirst | kCGBitmapByteOrder32Little, provider, nullptr,
                                   false, kCGRenderingIntentDefault);
  // Drawn at the whole-pixel size, not w by h, so that the bitmap is not scaled.
  if (image) CGContextDrawImage(context, CGRectMake(0, 0, pw, ph), image);
  CGImageRelease(image);
  CGColorSpaceRelease(space);
  CGDataProviderRelease(provider);
}
