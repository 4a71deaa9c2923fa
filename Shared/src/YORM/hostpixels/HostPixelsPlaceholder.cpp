// Placeholder so the library has a source until its engines are added.
namespace hostpixels_detail {
int placeholder() { return 0; }
}  // namespace hostpixels_detail
