-- clients
INSERT INTO clients (id, short_name) VALUES (1, 'unterminated);
