-- deviation_lists
INSERT INTO deviation_lists (id, name, review_type) VALUES (1, 'A', 'HAZOP');
INSERT INTO deviation_lists (id, name, review_type) VALUES (1, 'B', 'HAZOP');
-- deviations
INSERT INTO deviations (id, list_id, deviation_text, display_order) VALUES (1, 1, NULL, 1);
