-- review_types
INSERT INTO review_types (id, review_type) VALUES (1, 'HAZOP');
-- deviation_lists
INSERT INTO deviation_lists (id, name, review_type) VALUES (1, 'It''s (a, b)', null);
-- deviations
INSERT INTO deviations (id, list_id, deviation_text, display_order) VALUES (1, 1, 'x', 1);
-- clients
INSERT INTO clients (id, short_name, logo, guid) VALUES (1, 'NimboE', X'89504E47', NULL);
