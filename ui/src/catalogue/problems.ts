// The known interview problems that a solved problem is reported as, and
// the look-ups from what the app knows about a solution onto them.

export type ProblemCategory = "coding" | "system_design";

export interface CatalogueEntry {
  id: string;
  name: string;
  category: ProblemCategory;
}

// [id, usual title]
const CODING: readonly (readonly [string, string])[] = [
  ["two-sum", "Two Sum"],
  ["contains-duplicate", "Contains Duplicate"],
  ["valid-anagram", "Valid Anagram"],
  ["group-anagrams", "Group Anagrams"],
  ["top-k-frequent-elements", "Top K Frequent Elements"],
  ["product-of-array-except-self", "Product of Array Except Self"],
  ["encode-and-decode-strings", "Encode and Decode Strings"],
  ["longest-consecutive-sequence", "Longest Consecutive Sequence"],
  ["valid-palindrome", "Valid Palindrome"],
  ["three-sum", "3Sum"],
  ["container-with-most-water", "Container With Most Water"],
  ["trapping-rain-water", "Trapping Rain Water"],
  ["best-time-to-buy-and-sell-stock", "Best Time to Buy and Sell Stock"],
  ["longest-substring-without-repeating-characters", "Longest Substring Without Repeating Characters"],
  ["longest-repeating-character-replacement", "Longest Repeating Character Replacement"],
  ["permutation-in-string", "Permutation in String"],
  ["minimum-window-substring", "Minimum Window Substring"],
  ["sliding-window-maximum", "Sliding Window Maximum"],
  ["valid-parentheses", "Valid Parentheses"],
  ["min-stack", "Min Stack"],
  ["evaluate-reverse-polish-notation", "Evaluate Reverse Polish Notation"],
  ["generate-parentheses", "Generate Parentheses"],
  ["daily-temperatures", "Daily Temperatures"],
  ["car-fleet", "Car Fleet"],
  ["largest-rectangle-in-histogram", "Largest Rectangle in Histogram"],
  ["binary-search", "Binary Search"],
  ["search-a-2d-matrix", "Search a 2D Matrix"],
  ["koko-eating-bananas", "Koko Eating Bananas"],
  ["find-minimum-in-rotated-sorted-array", "Find Minimum in Rotated Sorted Array"],
  ["search-in-rotated-sorted-array", "Search in Rotated Sorted Array"],
  ["time-based-key-value-store", "Time Based Key-Value Store"],
  ["median-of-two-sorted-arrays", "Median of Two Sorted Arrays"],
  ["reverse-linked-list", "Reverse Linked List"],
  ["merge-two-sorted-lists", "Merge Two Sorted Lists"],
  ["linked-list-cycle", "Linked List Cycle"],
  ["reorder-list", "Reorder List"],
  ["remove-nth-node-from-end-of-list", "Remove Nth Node From End of List"],
  ["copy-list-with-random-pointer", "Copy List with Random Pointer"],
  ["add-two-numbers", "Add Two Numbers"],
  ["lru-cache", "LRU Cache"],
  ["merge-k-sorted-lists", "Merge k Sorted Lists"],
  ["reverse-nodes-in-k-group", "Reverse Nodes in k-Group"],
  ["invert-binary-tree", "Invert Binary Tree"],
  ["maximum-depth-of-binary-tree", "Maximum Depth of Binary Tree"],
  ["diameter-of-binary-tree", "Diameter of Binary Tree"],
  ["balanced-binary-tree", "Balanced Binary Tree"],
  ["same-tree", "Same Tree"],
  ["subtree-of-another-tree", "Subtree of Another Tree"],
  ["lowest-common-ancestor-of-a-binary-search-tree", "Lowest Common Ancestor of a Binary Search Tree"],
  ["binary-tree-level-order-traversal", "Binary Tree Level Order Traversal"],
  ["binary-tree-right-side-view", "Binary Tree Right Side View"],
  ["count-good-nodes-in-binary-tree", "Count Good Nodes in Binary Tree"],
  ["validate-binary-search-tree", "Validate Binary Search Tree"],
  ["kth-smallest-element-in-a-bst", "Kth Smallest Element in a BST"],
  ["construct-binary-tree-from-preorder-and-inorder-traversal", "Construct Binary Tree from Preorder and Inorder Traversal"],
  ["binary-tree-maximum-path-sum", "Binary Tree Maximum Path Sum"],
  ["serialize-and-deserialize-binary-tree", "Serialize and Deserialize Binary Tree"],
  ["implement-trie-prefix-tree", "Implement Trie (Prefix Tree)"],
  ["design-add-and-search-words-data-structure", "Design Add and Search Words Data Structure"],
  ["word-search-ii", "Word Search II"],
  ["kth-largest-element-in-a-stream", "Kth Largest Element in a Stream"],
  ["last-stone-weight", "Last Stone Weight"],
  ["k-closest-points-to-origin", "K Closest Points to Origin"],
  ["task-scheduler", "Task Scheduler"],
  ["design-twitter", "Design Twitter"],
  ["find-median-from-data-stream", "Find Median from Data Stream"],
  ["subsets", "Subsets"],
  ["combination-sum", "Combination Sum"],
  ["permutations", "Permutations"],
  ["subsets-ii", "Subsets II"],
  ["combination-sum-ii", "Combination Sum II"],
  ["word-search", "Word Search"],
  ["palindrome-partitioning", "Palindrome Partitioning"],
  ["letter-combinations-of-a-phone-number", "Letter Combinations of a Phone Number"],
  ["n-queens", "N-Queens"],
  ["number-of-islands", "Number of Islands"],
  ["clone-graph", "Clone Graph"],
  ["max-area-of-island", "Max Area of Island"],
  ["pacific-atlantic-water-flow", "Pacific Atlantic Water Flow"],
  ["surrounded-regions", "Surrounded Regions"],
  ["rotting-oranges", "Rotting Oranges"],
  ["walls-and-gates", "Walls and Gates"],
  ["course-schedule", "Course Schedule"],
  ["course-schedule-ii", "Course Schedule II"],
  ["redundant-connection", "Redundant Connection"],
  ["number-of-connected-components-in-an-undirected-graph", "Number of Connected Components in an Undirected Graph"],
  ["graph-valid-tree", "Graph Valid Tree"],
  ["word-ladder", "Word Ladder"],
  ["network-delay-time", "Network Delay Time"],
  ["swim-in-rising-water", "Swim in Rising Water"],
  ["alien-dictionary", "Alien Dictionary"],
  ["cheapest-flights-within-k-stops", "Cheapest Flights Within K Stops"],
  ["climbing-stairs", "Climbing Stairs"],
  ["min-cost-climbing-stairs", "Min Cost Climbing Stairs"],
  ["house-robber", "House Robber"],
  ["house-robber-ii", "House Robber II"],
  ["longest-palindromic-substring", "Longest Palindromic Substring"],
  ["palindromic-substrings", "Palindromic Substrings"],
  ["decode-ways", "Decode Ways"],
  ["coin-change", "Coin Change"],
  ["maximum-product-subarray", "Maximum Product Subarray"],
  ["word-break", "Word Break"],
  ["longest-increasing-subsequence", "Longest Increasing Subsequence"],
  ["partition-equal-subset-sum", "Partition Equal Subset Sum"],
  ["unique-paths", "Unique Paths"],
  ["longest-common-subsequence", "Longest Common Subsequence"],
  ["best-time-to-buy-and-sell-stock-with-cooldown", "Best Time to Buy and Sell Stock with Cooldown"],
  ["coin-change-ii", "Coin Change II"],
  ["target-sum", "Target Sum"],
  ["interleaving-string", "Interleaving String"],
  ["longest-increasing-path-in-a-matrix", "Longest Increasing Path in a Matrix"],
  ["distinct-subsequences", "Distinct Subsequences"],
  ["edit-distance", "Edit Distance"],
  ["burst-balloons", "Burst Balloons"],
  ["regular-expression-matching", "Regular Expression Matching"],
  ["maximum-subarray", "Maximum Subarray"],
  ["jump-game", "Jump Game"],
  ["jump-game-ii", "Jump Game II"],
  ["gas-station", "Gas Station"],
  ["hand-of-straights", "Hand of Straights"],
  ["merge-triplets-to-form-target-triplet", "Merge Triplets to Form Target Triplet"],
  ["partition-labels", "Partition Labels"],
  ["valid-parenthesis-string", "Valid Parenthesis String"],
  ["insert-interval", "Insert Interval"],
  ["merge-intervals", "Merge Intervals"],
  ["non-overlapping-intervals", "Non-overlapping Intervals"],
  ["meeting-rooms", "Meeting Rooms"],
  ["meeting-rooms-ii", "Meeting Rooms II"],
  ["minimum-interval-to-include-each-query", "Minimum Interval to Include Each Query"],
  ["rotate-image", "Rotate Image"],
  ["spiral-matrix", "Spiral Matrix"],
  ["set-matrix-zeroes", "Set Matrix Zeroes"],
  ["happy-number", "Happy Number"],
  ["plus-one", "Plus One"],
  ["pow-x-n", "Pow(x, n)"],
  ["multiply-strings", "Multiply Strings"],
  ["detect-squares", "Detect Squares"],
  ["single-number", "Single Number"],
  ["number-of-1-bits", "Number of 1 Bits"],
  ["counting-bits", "Counting Bits"],
  ["reverse-bits", "Reverse Bits"],
  ["missing-number", "Missing Number"],
  ["sum-of-two-integers", "Sum of Two Integers"],
  ["reverse-integer", "Reverse Integer"],
];

const SYSTEM_DESIGN: readonly (readonly [string, string])[] = [
  ["design-url-shortener", "Design a URL Shortener"],
  ["design-twitter-feed", "Design Twitter / News Feed"],
  ["design-distributed-key-value-store", "Design a Distributed Key-Value Store"],
  ["design-web-crawler", "Design a Web Crawler"],
  ["design-notification-system", "Design a Notification System"],
  ["design-rate-limiter", "Design a Rate Limiter"],
  ["design-distributed-message-queue", "Design a Distributed Message Queue"],
  ["design-search-autocomplete", "Design Search Autocomplete"],
  ["design-youtube", "Design YouTube / Video Streaming"],
  ["design-uber", "Design Uber / Ride-Sharing"],
  ["design-google-drive", "Design Google Drive / File Storage"],
  ["design-chat-system", "Design a Chat System"],
  ["design-consistent-hashing", "Design Consistent Hashing"],
  ["design-stock-exchange", "Design a Stock Exchange"],
  ["design-cdn", "Design a CDN"],
  ["design-api-gateway", "Design an API Gateway"],
  ["design-payment-system", "Design a Payment System"],
  ["design-hotel-reservation-system", "Design a Hotel Reservation System"],
  ["design-distributed-cache", "Design a Distributed Cache"],
  ["design-search-engine", "Design a Search Engine"],
  ["design-proximity-service", "Design a Proximity / Location Service"],
  ["design-facebook-live", "Design Live Streaming / Facebook Live"],
];

export const PROBLEM_CATALOGUE: readonly CatalogueEntry[] = [
  ...CODING.map(([id, name]) => ({ id, name, category: "coding" as const })),
  ...SYSTEM_DESIGN.map(([id, name]) => ({ id, name, category: "system_design" as const })),
];

/** Lower case, every run of characters other than a-z and 0-9 one blank, trimmed. */
export function normalizeProblemName(text: string): string {
  return text
    .toLowerCase()
    .replace(/[^a-z0-9]+/g, " ")
    .replace(/\s+/g, " ")
    .trim();
}

const BY_NAME: ReadonlyMap<string, { id: string; category: ProblemCategory }> = new Map(
  PROBLEM_CATALOGUE.map((e) => [normalizeProblemName(e.name), { id: e.id, category: e.category }]),
);

const BY_ID: ReadonlyMap<string, ProblemCategory> = new Map(PROBLEM_CATALOGUE.map((e) => [e.id, e.category]));

/**
 * The problem a browser window shows, from its title ("Two Sum - LeetCode"):
 * the text before the last " - " of a title that names the site.
 */
export function matchProblemFromWindowTitle(title: string): { id: string; category: ProblemCategory } | null {
  if (!title.toLowerCase().includes("leetcode")) return null;
  const cut = title.lastIndexOf(" - ");
  if (cut < 0) return null;
  const name = title.slice(0, cut).trim();
  if (name === "") return null;
  const found = BY_NAME.get(normalizeProblemName(name));
  return found ? { ...found } : null;
}

/** The id of the entry of that name, when it has that category. */
export function findProblemIdByName(name: string, category: ProblemCategory): string | null {
  const found = BY_NAME.get(normalizeProblemName(name));
  return found && found.category === category ? found.id : null;
}

/** The system-design entry of a design answer: by its id, else by its title. */
export function matchDesignProblem(id?: string | null, title?: string | null): string | null {
  if (id && BY_ID.get(id) === "system_design") return id;
  if (title) {
    const found = BY_NAME.get(normalizeProblemName(title));
    if (found?.category === "system_design") return found.id;
  }
  return null;
}
