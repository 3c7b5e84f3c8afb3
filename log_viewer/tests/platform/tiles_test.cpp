/*
 * Tests the tiles library on a move-only pane type: the id map Tiles, the Tree operations over it
 * (activation, recursive removal, simplification, gc) and its ImGui drawing. The drawing tests
 * cover shares, hidden tiles, tab switching, closing, tab drags and divider drags. TestBehavior
 * records which panes were drawn and which tabs were asked to close, and answers closability,
 * close permission and simplification options from its fields. UI tests draw the tree in a
 * padding-free 800x600 window through HeadlessImGui. They then read tile_rect and tab_rect after a
 * frame. Mouse gestures are spread over frames: move, press, moves, release, each followed by a
 * frame.
 */
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/tiles_draw.h"
#include "ui_support/headless.h"

using namespace tiles;

namespace {

// Move-only, like the application's panes that own their view.
struct TestPane {
    std::string title;
    // The unique_ptr member deletes the copy constructor, so any copy of a pane made by Tiles or
    // Tree would fail to compile.
    std::unique_ptr<int> owned = std::make_unique<int>(0);
};

struct TestBehavior : Behavior<TestPane> {
    // Returned as-is by simplification_options.
    SimplificationOptions options;
    // While false, is_tab_closable says no for every tab.
    bool closable = false;
    // The answer on_tab_close gives after recording the request; false keeps the tile.
    bool allow_close = true;
    // Pane titles in the order pane_ui was called. Tests clear it before the frame they check.
    std::vector<std::string> drawn;
    std::vector<TileId> asked_to_close;
    // Tiles still present while the frame drew; checked by the close test.
    Tiles<TestPane>* map = nullptr;
    std::vector<std::size_t> sizes_while_drawing;

    UiResponse pane_ui(TileId, TestPane& pane) override {
        drawn.push_back(pane.title);
        // Sizes are recorded only when a test sets `map`.
        if (map) sizes_while_drawing.push_back(map->size());
        // Returning None means a pane never asks the tree for anything, so layout changes come
        // only from the tree's own widgets.
        return UiResponse::None;
    }
    std::string tab_title_for_pane(const TestPane& pane) override { return pane.title; }
    SimplificationOptions simplification_options() override { return options; }
    bool is_tab_closable(const Tiles<TestPane>&, TileId) override { return closable; }
    bool on_tab_close(Tiles<TestPane>&, TileId id) override {
        asked_to_close.push_back(id);
        return allow_close;
    }
};

// Zero window padding gives the tree the whole 800x600 area, which the width and height checks
// rely on. The style var can be popped right after Begin because the padding is taken when the
// window begins.
void draw_in_window(Tree<TestPane>& tree, Behavior<TestPane>& b) {
    ImGui::SetNextWindowPos({0, 0});
    ImGui::SetNextWindowSize({800, 600});
    ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, {0, 0});
    ImGui::Begin("host", nullptr, ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoSavedSettings);
    ImGui::PopStyleVar();
    tree.ui(b);
    ImGui::End();
}

// Titles of the container's children in order. The container and every child pane must exist,
// since both lookups are dereferenced.
std::vector<std::string> titles(const Tree<TestPane>& tree, TileId container) {
    std::vector<std::string> out;
    for (TileId id : tree.tiles.get_container(container)->children) out.push_back(tree.tiles.get_pane(id)->title);
    return out;
}

ImVec2 center(ImRect r) { return r.GetCenter(); }

}  // namespace

TEST(TileMap, IdsAreStableAndNeverReused) {
    Tiles<TestPane> t;
    TileId a = t.insert_pane({"a"});
    TileId b = t.insert_pane({"b"});
    // Removing b and then inserting c must not hand b's id to c.
    t.remove(b);
    TileId c = t.insert_pane({"c"});
    EXPECT_NE(c, b);
    EXPECT_EQ(t.get_pane(a)->title, "a");
    // ids() lists the remaining ids in insertion order and leaves out removed ones.
    EXPECT_EQ(t.ids(), (std::vector<TileId>{a, c}));
    // The first id formats as TileId(1), and the debug format spec gives the same text.
    EXPECT_EQ(fmt::format("{}", a), "TileId(1)");
    EXPECT_EQ(fmt::format("Close tab: {:?}", a), "Close tab: TileId(1)");
}

TEST(TileTree, InsertActivateAndActiveChain) {
    Tiles<TestPane> t;
    TileId a = t.insert_pane({"a"});
    TileId b = t.insert_pane({"b"});
    // A new tab tile makes its first child active, which gives the chain root, inner, a checked
    // below.
    TileId inner = t.insert_tab_tile({a, b});
    TileId c = t.insert_pane({"c"});
    TileId root = t.insert_tab_tile({inner, c});
    Tree<TestPane> tree("logs", root, std::move(t));

    EXPECT_EQ(tree.active_tiles(), (std::vector<TileId>{root, inner, a}));

    TileId d = tree.tiles.insert_pane({"d"});
    tree.tiles.get_container(root)->add_child(d);  // appended tab becomes active
    EXPECT_EQ(tree.active_tiles(), (std::vector<TileId>{root, d}));

    EXPECT_TRUE(tree.make_active(b));  // activates the path from the root
    EXPECT_EQ(tree.active_tiles(), (std::vector<TileId>{root, inner, b}));
    // An id that is not in the tree cannot be activated and returns false.
    EXPECT_FALSE(tree.make_active(TileId{999}));

    // Once the root is hidden, nothing is active and active_tiles is empty.
    tree.set_visible(root, false);
    EXPECT_FALSE(tree.is_root_visible());
    EXPECT_TRUE(tree.active_tiles().empty());
}

TEST(TileTree, RemoveRecursivelyReturnsPanesAndMovesActiveToNeighbour) {
    Tiles<TestPane> t;
    TileId a = t.insert_pane({"a"});
    TileId b = t.insert_pane({"b"});
    TileId c = t.insert_pane({"c"});
    TileId split = t.insert_vertical_tile({b, c});
    TileId root = t.insert_tab_tile({a, split});
    Tree<TestPane> tree("logs", root, std::move(t));
    // The split is the active tab before removal, so the test can see where activity moves.
    tree.make_active(split);

    // The removed panes come back in child order, b then c. The split is removed as well, leaving
    // only root and a.
    auto panes = tree.remove_recursively(split);
    ASSERT_EQ(panes.size(), 2u);
    EXPECT_EQ(panes[0].title, "b");
    EXPECT_EQ(panes[1].title, "c");
    EXPECT_EQ(tree.tiles.size(), 2u);
    EXPECT_EQ(tree.tiles.get_container(root)->children, std::vector<TileId>{a});
    // Activity moves to a, the only neighbour left.
    EXPECT_EQ(tree.tiles.get_container(root)->active, a);
}

// Each case builds a tree, simplifies with the options and checks the shape.
TEST(TileTree, Simplification) {
    SimplificationOptions defaults;
    SimplificationOptions must_tab;
    must_tab.all_panes_must_have_tabs = true;

    {  // An empty tab root disappears, and with it the whole map.
        Tree<TestPane> tree("logs");
        tree.root = tree.tiles.insert_tab_tile({});
        // simplify removes the empty tab root. gc then drops the tiles that can no longer be
        // reached, which empties the map.
        tree.simplify(must_tab);
        tree.gc();
        EXPECT_FALSE(tree.root);
        EXPECT_TRUE(tree.tiles.empty());
    }
    {  // A single-child tab container is replaced by its pane...
        Tree<TestPane> tree("t");
        TileId a = tree.tiles.insert_pane({"a"});
        tree.root = tree.tiles.insert_tab_tile({a});
        tree.simplify(defaults);
        tree.gc();
        // The pane a becomes the root, and gc drops the unused tab container, leaving one tile.
        EXPECT_EQ(tree.root, a);
        EXPECT_EQ(tree.tiles.size(), 1u);
    }
    {  // ...but kept when every pane must sit in tabs.
        Tree<TestPane> tree("t");
        TileId a = tree.tiles.insert_pane({"a"});
        TileId tabs = tree.tiles.insert_tab_tile({a});
        tree.root = tabs;
        tree.simplify(must_tab);
        // With all_panes_must_have_tabs, the one-child tab container stays the root.
        EXPECT_EQ(tree.root, tabs);
    }
    {  // A pane root or a pane in a linear container gets wrapped, keeping its share.
        Tree<TestPane> tree("t");
        TileId a = tree.tiles.insert_pane({"a"});
        TileId b = tree.tiles.insert_pane({"b"});
        TileId lin = tree.tiles.insert_horizontal_tile({a, b});
        // a's share of 2.5 must move to the tab container that wraps a. b keeps the default share
        // of 1.0.
        tree.tiles.get_container(lin)->set_share(a, 2.5f);
        tree.root = lin;
        tree.simplify(must_tab);
        const Container& c = *tree.tiles.get_container(lin);
        ASSERT_EQ(c.children.size(), 2u);
        const Container* wrap_a = tree.tiles.get_container(c.children[0]);
        ASSERT_TRUE(wrap_a && wrap_a->is_tabs());
        EXPECT_EQ(wrap_a->children, std::vector<TileId>{a});
        EXPECT_FLOAT_EQ(c.share(c.children[0]), 2.5f);
        EXPECT_FLOAT_EQ(c.share(c.children[1]), 1.0f);

        Tree<TestPane> single("t");
        single.root = single.tiles.insert_pane({"p"});
        single.simplify(must_tab);
        // A pane that is the root is wrapped too, so the root tile becomes a tab container.
        EXPECT_TRUE(single.tiles.get(*single.root)->container()->is_tabs());
    }
    {  // Nested linear containers of one direction are joined, shares split in proportion.
        Tree<TestPane> tree("t");
        TileId a = tree.tiles.insert_pane({"a"});
        TileId b = tree.tiles.insert_pane({"b"});
        TileId c = tree.tiles.insert_pane({"c"});
        TileId inner = tree.tiles.insert_horizontal_tile({b, c});
        tree.tiles.get_container(inner)->set_share(b, 3.0f);  // b 3, c 1 inside
        TileId outer = tree.tiles.insert_horizontal_tile({a, inner});
        tree.tiles.get_container(outer)->set_share(inner, 2.0f);
        tree.root = outer;
        tree.simplify(defaults);
        const Container& o = *tree.tiles.get_container(outer);
        EXPECT_EQ(o.children, (std::vector<TileId>{a, b, c}));
        EXPECT_FLOAT_EQ(o.share(a), 1.0f);
        // inner's share of 2 is split in the ratio 3 to 1: b gets 2*3/4 = 1.5 and c gets 2*1/4 =
        // 0.5, while a keeps 1.
        EXPECT_FLOAT_EQ(o.share(b), 1.5f);
        EXPECT_FLOAT_EQ(o.share(c), 0.5f);
        // Joining removes inner from the map without a gc call.
        EXPECT_FALSE(tree.tiles.contains(inner));
    }
    {  // A vertical inside a horizontal is not joined.
        Tree<TestPane> tree("t");
        TileId a = tree.tiles.insert_pane({"a"});
        TileId b = tree.tiles.insert_pane({"b"});
        TileId c = tree.tiles.insert_pane({"c"});
        TileId inner = tree.tiles.insert_vertical_tile({b, c});
        tree.root = tree.tiles.insert_horizontal_tile({a, inner});
        tree.simplify(defaults);
        // Containers of different directions are not joined, so inner stays a child of the root.
        EXPECT_EQ(tree.tiles.get_container(*tree.root)->children, (std::vector<TileId>{a, inner}));
    }
    {  // Dangling references are dropped; an emptied inner container is pruned.
        Tree<TestPane> tree("t");
        TileId a = tree.tiles.insert_pane({"a"});
        TileId b = tree.tiles.insert_pane({"b"});
        TileId c = tree.tiles.insert_pane({"c"});
        TileId empty = tree.tiles.insert_tab_tile({});
        TileId root = tree.tiles.insert_tab_tile({a, b, c, empty});
        tree.root = root;
        // b is active and then removed from the map directly, which leaves a dangling child
        // reference in root.
        tree.make_active(b);
        tree.tiles.remove(b);
        tree.simplify(must_tab);
        // The dangling b is dropped, activity falls back to a, and the empty tab child is removed
        // from the map.
        EXPECT_EQ(tree.tiles.get_container(root)->children, (std::vector<TileId>{a, c}));
        EXPECT_EQ(tree.tiles.get_container(root)->active, a);
        EXPECT_FALSE(tree.tiles.contains(empty));
    }
    {  // An invisible child still counts: the split of two stays a split.
        Tree<TestPane> tree("sidebar");
        TileId a = tree.tiles.insert_pane({"log"});
        TileId b = tree.tiles.insert_pane({"facets"});
        TileId root = tree.tiles.insert_horizontal_tile({a, b});
        tree.root = root;
        // Hiding b must not make simplify treat the split as a single child and collapse it.
        tree.set_visible(b, false);
        tree.simplify(defaults);
        EXPECT_EQ(tree.root, root);
        EXPECT_EQ(tree.tiles.get_container(root)->children.size(), 2u);
    }
}

TEST(TileTree, CleanUpDropsUnreachableTiles) {
    Tree<TestPane> tree("logs");
    TileId a = tree.tiles.insert_pane({"a"});
    TileId loose = tree.tiles.insert_pane({"loose"});
    tree.root = tree.tiles.insert_tab_tile({a});
    // gc keeps what the root reaches, and drops a pane that was never placed in any container.
    tree.gc();
    EXPECT_TRUE(tree.tiles.contains(a));
    EXPECT_FALSE(tree.tiles.contains(loose));
}

TEST(TileUi, InvisibleChildGivesItsSpaceToTheOthersAndIsNotDrawn) {
    HeadlessImGui ui;
    TestBehavior b;
    Tree<TestPane> tree("sidebar");
    TileId log = tree.tiles.insert_pane({"log"});
    TileId facets = tree.tiles.insert_pane({"facets"});
    tree.root = tree.tiles.insert_horizontal_tile({log, facets});
    tree.tiles.get_container(*tree.root)->set_share(log, 2.5f);
    auto draw = [&] { draw_in_window(tree, b); };

    ui.frame(draw);
    const float gap = b.gap_width();
    // The width left after the one gap is split 2.5 to 1, so log gets 2.5/3.5 and facets 1/3.5 of
    // 800 - gap.
    EXPECT_NEAR(tree.tile_rect(log)->GetWidth(), (800 - gap) * 2.5f / 3.5f, 0.5f);
    EXPECT_NEAR(tree.tile_rect(facets)->GetWidth(), (800 - gap) * 1.0f / 3.5f, 0.5f);

    tree.set_visible(facets, false);
    b.drawn.clear();
    ui.frame(draw);
    EXPECT_EQ(b.drawn, std::vector<std::string>{"log"});
    // With facets hidden, log takes the full 800 with no gap, and facets gets no rect at all.
    EXPECT_NEAR(tree.tile_rect(log)->GetWidth(), 800, 0.5f);
    EXPECT_FALSE(tree.tile_rect(facets));
}

TEST(TileUi, OnlyTheActiveTabIsDrawnAndAClickActivates) {
    HeadlessImGui ui;
    TestBehavior b;
    b.options.all_panes_must_have_tabs = true;
    Tree<TestPane> tree("logs");
    TileId a = tree.tiles.insert_pane({"alpha"});
    TileId c = tree.tiles.insert_pane({"gamma"});
    TileId root = tree.tiles.insert_tab_tile({a, c});
    tree.root = root;
    auto draw = [&] { draw_in_window(tree, b); };

    ui.frame(draw);
    // Only the active tab's pane is drawn, and the first child starts active.
    EXPECT_EQ(b.drawn, std::vector<std::string>{"alpha"});
    // The click activates gamma. Its pane is drawn only in the following frame.
    ui.click(center(*tree.tab_rect(c)), draw);
    EXPECT_EQ(tree.tiles.get_container(root)->active, c);
    b.drawn.clear();
    ui.frame(draw);
    EXPECT_EQ(b.drawn, std::vector<std::string>{"gamma"});
}

// The close button is clicked while the tab bar draws; the tile must survive
// the rest of that frame's drawing and go right after it.
TEST(TileUi, CloseRequestedDuringDrawingIsAppliedAfterDrawing) {
    HeadlessImGui ui;
    TestBehavior b;
    b.closable = true;
    b.options.all_panes_must_have_tabs = true;
    Tree<TestPane> tree("logs");
    TileId a = tree.tiles.insert_pane({"alpha"});
    TileId c = tree.tiles.insert_pane({"gamma"});
    TileId root = tree.tiles.insert_tab_tile({a, c});
    tree.root = root;
    // With `map` set, pane_ui records the map size during every frame drawn from here on.
    b.map = &tree.tiles;
    auto draw = [&] { draw_in_window(tree, b); };
    ui.frame(draw);

    // The close cross sits at the tab's right end, before the 8 px padding.
    const ImRect tab = *tree.tab_rect(a);
    // The cross is taken to be a square one text line high, ending 8 px before the tab's right
    // edge. Its centre is therefore half a line height further left, level with the tab's middle.
    const ImVec2 cross{tab.Max.x - 8 - ImGui::GetTextLineHeight() * 0.5f, tab.GetCenter().y};

    b.allow_close = false;  // the behaviour may refuse
    ui.click(cross, draw);
    // The request is made once, and the refusal keeps the tile.
    EXPECT_EQ(b.asked_to_close, std::vector<TileId>{a});
    EXPECT_TRUE(tree.tiles.contains(a));

    b.allow_close = true;
    b.asked_to_close.clear();
    b.sizes_while_drawing.clear();
    // The click is stepped frame by frame so that the release frame's drawing can be observed.
    ui.move_mouse(cross);
    ui.frame(draw);
    ui.mouse_down();
    ui.frame(draw);
    ui.mouse_up();
    ui.frame(draw);  // the release frame: the click is seen while drawing
    EXPECT_EQ(b.asked_to_close, std::vector<TileId>{a});
    EXPECT_FALSE(tree.tiles.contains(a));
    // While pane_ui runs, the map still holds three tiles (root, alpha, gamma), even in the frame
    // in which the close happens.
    for (std::size_t n : b.sizes_while_drawing) EXPECT_EQ(n, 3u);  // never shrank mid-frame
    EXPECT_EQ(tree.tiles.get_container(root)->children, std::vector<TileId>{c});
    // Closing the active tab makes the remaining gamma active.
    EXPECT_EQ(tree.tiles.get_container(root)->active, c);
}

TEST(TileUi, DragReordersTabsWithinABar) {
    HeadlessImGui ui;
    TestBehavior b;
    b.options.all_panes_must_have_tabs = true;
    Tree<TestPane> tree("logs");
    TileId a = tree.tiles.insert_pane({"alpha"});
    TileId bb = tree.tiles.insert_pane({"beta"});
    TileId c = tree.tiles.insert_pane({"gamma"});
    TileId root = tree.tiles.insert_tab_tile({a, bb, c});
    tree.root = root;
    auto draw = [&] { draw_in_window(tree, b); };
    ui.frame(draw);

    const ImVec2 start = center(*tree.tab_rect(a));
    // The drop point is 2 px inside the last tab's right edge, at the same height as the start.
    const ImVec2 end{tree.tab_rect(c)->Max.x - 2, start.y};
    ui.move_mouse(start);
    ui.frame(draw);
    ui.mouse_down();
    ui.frame(draw);
    // The pointer moves in five steps, with a frame after each, so the drag is seen while it
    // happens.
    for (int i = 1; i <= 5; ++i) {
        ui.move_mouse({start.x + (end.x - start.x) * float(i) / 5, start.y});
        ui.frame(draw);
    }
    EXPECT_EQ(tree.dragged_tile(), a);
    EXPECT_EQ(titles(tree, root), (std::vector<std::string>{"alpha", "beta", "gamma"}));  // not yet
    ui.mouse_up();
    ui.frame(draw);
    EXPECT_FALSE(tree.dragged_tile());
    // Dropping near gamma's right end places alpha after it, and the dragged tab becomes active.
    EXPECT_EQ(titles(tree, root), (std::vector<std::string>{"beta", "gamma", "alpha"}));
    EXPECT_EQ(tree.tiles.get_container(root)->active, a);

    // Dropped outside every tab bar: nothing moves.
    const ImVec2 from = center(*tree.tab_rect(bb));
    ui.move_mouse(from);
    ui.frame(draw);
    ui.mouse_down();
    ui.frame(draw);
    // y = 400 is below the tab bar, inside the pane area, so the drop lands outside every tab bar.
    ui.move_mouse({from.x, 400});
    ui.frames(3, draw);
    ui.mouse_up();
    ui.frame(draw);
    EXPECT_EQ(titles(tree, root), (std::vector<std::string>{"beta", "gamma", "alpha"}));
}

TEST(TileUi, DragMovesATabIntoAnotherBar) {
    HeadlessImGui ui;
    TestBehavior b;
    b.options.all_panes_must_have_tabs = true;
    Tree<TestPane> tree("logs");
    TileId a = tree.tiles.insert_pane({"alpha"});
    TileId x = tree.tiles.insert_pane({"xray"});
    TileId y = tree.tiles.insert_pane({"yank"});
    TileId left = tree.tiles.insert_tab_tile({a, x});
    TileId right = tree.tiles.insert_tab_tile({y});
    tree.root = tree.tiles.insert_horizontal_tile({left, right});
    auto draw = [&] { draw_in_window(tree, b); };
    ui.frame(draw);

    const ImVec2 start = center(*tree.tab_rect(x));
    // The target is 20 px inside the right container's right edge, at the tab bar's height, so it
    // falls on the right tab bar.
    const ImVec2 end{tree.tile_rect(right)->Max.x - 20, start.y};
    ui.move_mouse(start);
    ui.frame(draw);
    ui.mouse_down();
    ui.frame(draw);
    for (int i = 1; i <= 4; ++i) {
        ui.move_mouse({start.x + (end.x - start.x) * float(i) / 4, start.y});
        ui.frame(draw);
    }
    ui.mouse_up();
    ui.frame(draw);
    EXPECT_EQ(titles(tree, left), std::vector<std::string>{"alpha"});
    // The moved tab is appended after yank and becomes active in its new bar. The left bar keeps
    // only alpha.
    EXPECT_EQ(titles(tree, right), (std::vector<std::string>{"yank", "xray"}));
    EXPECT_EQ(tree.tiles.get_container(right)->active, x);
}

TEST(TileUi, DividerDragChangesSharesWithinLimits) {
    HeadlessImGui ui;
    TestBehavior b;
    Tree<TestPane> tree("sidebar");
    TileId top = tree.tiles.insert_pane({"namespaces"});
    TileId bottom = tree.tiles.insert_pane({"pods"});
    TileId root = tree.tiles.insert_vertical_tile({top, bottom});
    // top has a share of 0.5 and bottom the default of 1, so top gets 0.5/1.5 = one third of the
    // height left after the gap.
    tree.tiles.get_container(root)->set_share(top, 0.5f);
    tree.root = root;
    auto draw = [&] { draw_in_window(tree, b); };
    ui.frame(draw);
    const float both = 600 - b.gap_width();
    EXPECT_NEAR(tree.tile_rect(top)->GetHeight(), both / 3, 0.5f);

    const float x = 400;
    // The divider is grabbed at the middle of the gap below top.
    const float divider_y = tree.tile_rect(top)->Max.y + b.gap_width() / 2;
    ui.move_mouse({x, divider_y});
    ui.frame(draw);
    ui.mouse_down();
    ui.frame(draw);
    ui.move_mouse({x, divider_y + 100});
    ui.frames(2, draw);
    ui.mouse_up();
    ui.frame(draw);
    const Container& c = *tree.tiles.get_container(root);
    // The drag moves share between the two children, and their sum stays 0.5 + 1 = 1.5.
    EXPECT_FLOAT_EQ(c.share(top) + c.share(bottom), 1.5f);  // the sum is kept
    // The rects are read after a frame that lays out the new shares.
    ui.frame(draw);
    EXPECT_NEAR(tree.tile_rect(top)->GetHeight(), both / 3 + 100, 1.0f);

    // Dragging far past the end stops at the minimum size of the other side.
    const float y2 = tree.tile_rect(top)->Max.y + b.gap_width() / 2;
    ui.move_mouse({x, y2});
    ui.frame(draw);
    ui.mouse_down();
    ui.frame(draw);
    // y = 5000 is far past the window's bottom, so the divider runs into its limit.
    ui.move_mouse({x, 5000});
    ui.frames(2, draw);
    ui.mouse_up();
    ui.frames(2, draw);
    // bottom is held at the library's minimum size instead of shrinking to nothing.
    EXPECT_NEAR(tree.tile_rect(bottom)->GetHeight(), b.min_size(), 1.0f);
}
