import { describe, expect, it } from "vitest";
import { fittedSize } from "./capturePreview";

describe("fittedSize", () => {
  it.each([
    // A full-HD capture in the window's box: shrunk to the box's width, the shape kept.
    { image: [1920, 1080], box: [684, 355], scale: 1, fitted: [631, 355] },
    { image: [1920, 1080], box: [684, 500], scale: 1, fitted: [684, 385] },
    // Device pixels: the box holds twice as many at scale 2.
    { image: [1920, 1080], box: [684, 355], scale: 2, fitted: [1262, 710] },
    // Never larger than the image: a small one is enlarged as it is drawn.
    { image: [160, 100], box: [684, 355], scale: 1, fitted: [160, 100] },
    { image: [1920, 1080], box: [684, 355], scale: 4, fitted: [1920, 1080] },
    // A very thin image keeps at least a pixel each way.
    { image: [4000, 2], box: [400, 300], scale: 1, fitted: [400, 1] },
    // Nothing to draw: an empty image or a box with no room.
    { image: [0, 0], box: [684, 355], scale: 1, fitted: [0, 0] },
    { image: [1920, 1080], box: [0, 355], scale: 1, fitted: [0, 0] },
    { image: [1920, 1080], box: [684, 355], scale: 0, fitted: [0, 0] },
  ])("$image.0 x $image.1 in $box.0 x $box.1 at $scale: $fitted.0 x $fitted.1", ({ image, box, scale, fitted }) => {
    expect(fittedSize({ width: image[0], height: image[1] }, { width: box[0], height: box[1] }, scale)).toEqual({
      width: fitted[0],
      height: fitted[1],
    });
  });
});
