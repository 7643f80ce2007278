// fit.hpp - the rows a decoder gives, fitted to the screen as they come: each row into linear
// luminance and added into the fitted picture, so that no full-size copy of the picture is made
// here (on a large picture this work runs in a second thread, a few batches of rows behind the
// decoder, with the same result).
//
//     FittedRows rows(geometry, background);
//     if (!decode_rows(bytes, size, rows, why)) fail(why);
//     const Picture fitted = rows.result(); // geometry.width x geometry.height
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

#include "decode/rows.hpp"
#include "picture.hpp"

class FittedRows final : public Rows {
  public:
    FittedRows(const Geometry &geometry, Background background);
    ~FittedRows() override;
    void strip(const std::uint8_t *px, std::size_t count, int channels) override;
    // Waits for the rows still being fitted.
    Picture result();

  private:
    void on_start(std::size_t width, std::size_t height) override;
    class Work;
    std::unique_ptr<Work> work_;
};
